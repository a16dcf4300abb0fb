// Test support for the grid: an in-memory data set fed from a record-set packet,
// the window's detail and product field layouts, and an application object.
#pragma once

#include <QApplication>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qadj/grid/dxdbgrid.h"
#include "qadj/protocol/packet.h"
#include "qadj/server/data_source.h"
#include "qadj/server/dataset.h"
#include "qadj/testing/packet_dataset.h"
#include "qadj/testing/window_packets.h"
#include "qadj/window/window_datasets.h"

namespace gridtest {

using qadj::testing::detailPacket;
using qadj::testing::DetailRow;
using qadj::testing::PacketDataSet;
using qadj::testing::productPacket;
using qadj::testing::ProductRow;

// Values of a field over all records, in data-set order (GBK text of each).
std::vector<std::string> columnTexts(qadj::TDataSet& ds, const char* field);

// The window's own field declarations.
using qadj::declareDetailFields;
using qadj::declareProductFields;

// One of the window's grids over an in-memory data set: its fields, data source and
// columns set up as the window sets them up; not shown. The grid is a child of parent
// when one is given (which then must outlive this).
struct WindowGrid {
  enum class Kind { Product, Detail };
  explicit WindowGrid(Kind kind, QWidget* parent = nullptr);
  // Loads rows into the data set and opens it.
  void open(const std::vector<DetailRow>& rows);
  void openProducts(const std::vector<ProductRow>& rows);
  // The footer text of the detail grid's adjustment column.
  std::string footer();

  PacketDataSet ds;
  qadj::TDataSource source;
  qadj::grid::TdxDBGrid grid;
};

}  // namespace gridtest
