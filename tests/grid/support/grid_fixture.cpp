#include "support/grid_fixture.h"

#include "qadj/grid/column.h"
#include "qadj/window/window_grids.h"

namespace gridtest {

std::vector<std::string> columnTexts(qadj::TDataSet& ds, const char* field) {
  std::vector<std::string> out;
  qadj::TField* f = ds.FieldByName(field);
  for (int i = 0; i < ds.RecordCount(); ++i) out.push_back(f->DisplayTextAt(i));
  return out;
}

WindowGrid::WindowGrid(Kind kind, QWidget* parent)
    : ds(kind == Kind::Detail ? "ClientDataSet2" : "ClientDataSet1"),
      source(kind == Kind::Detail ? "DataSource2" : "DataSource1"),
      grid(parent) {
  const bool detail = kind == Kind::Detail;
  (detail ? declareDetailFields : declareProductFields)(ds);
  source.SetDataSet(&ds);
  (detail ? qadj::window::configureDetailGrid : qadj::window::configureProductGrid)(grid, &source);
}

void WindowGrid::openProducts(const std::vector<ProductRow>& rows) {
  ds.packet = productPacket(rows);
  ds.Open();
}

void WindowGrid::open(const std::vector<DetailRow>& rows) {
  ds.packet = detailPacket(rows);
  ds.Open();
}

std::string WindowGrid::footer() {
  return grid.ColumnByName("dxDBGrid2TZXL00")->SummaryFooterText();
}

}  // namespace gridtest
