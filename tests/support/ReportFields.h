#pragma once
// The report's fields as the table of docs/command-line.md documents them, and a report held to
// that table: every key in it is in the table for its place (run or port), and every key the
// table says is always there is, with the type the table gives. The table is read from that page
// itself, so that the documentation and the programs cannot drift apart. QRV_REPORT_FIELDS_DOC
// names the file.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace qrv::testsupport {

struct ReportField {
  std::string type;  // "string", "integer or null", "array of strings", ...
  bool always = false;
};

// "run" and "port": key to field.
using ReportFieldTable = std::map<std::string, std::map<std::string, ReportField>>;

inline ReportFieldTable DocumentedReportFields() {
  std::ifstream in(QRV_REPORT_FIELDS_DOC);
  std::string line;
  while (std::getline(in, line) && line != "## The report's fields") {
  }
  ReportFieldTable table;
  bool inTable = false;
  while (std::getline(in, line)) {
    if (!line.starts_with("| ")) {
      if (inTable) break;
      continue;
    }
    inTable = true;
    std::vector<std::string> cells;
    std::istringstream row(line.substr(2));
    for (std::string cell; std::getline(row, cell, '|');) {
      cell.erase(0, cell.find_first_not_of(' '));
      cell.erase(cell.find_last_not_of(' ') + 1);
      cells.push_back(cell);
    }
    if (cells.size() < 5 || cells[0] == "key" || cells[0].starts_with("---")) continue;
    const std::string key = cells[0].substr(1, cells[0].size() - 2);  // without its backticks
    table[cells[1]][key] = {cells[2], cells[3] == "always"};
  }
  return table;
}

// Whether `value` is of the table's `type`.
inline bool OfType(const nlohmann::json& value, const std::string& type) {
  const std::size_t orNull = type.find(" or null");
  if (orNull != std::string::npos) return value.is_null() || OfType(value, type.substr(0, orNull));
  if (type == "string") return value.is_string();
  if (type == "integer") return value.is_number_integer();
  if (type == "number") return value.is_number();
  if (type.starts_with("array of ")) {
    if (!value.is_array()) return false;
    const std::string of = type.substr(9);
    for (const nlohmann::json& item : value) {
      if (of == "strings" ? !item.is_string() : of == "objects" ? !item.is_object() : true) return false;
    }
    return true;
  }
  ADD_FAILURE() << "docs/command-line.md's report table names a type the test does not know: " << type;
  return false;
}

inline void ExpectAsDocumented(const nlohmann::json& object, const std::map<std::string, ReportField>& fields,
                               const std::string& where) {
  for (const auto& [key, value] : object.items()) {
    const auto field = fields.find(key);
    if (field == fields.end()) {
      ADD_FAILURE() << where << ": key " << key << " is not in the table of the report's fields in "
                    << QRV_REPORT_FIELDS_DOC;
      continue;
    }
    EXPECT_TRUE(OfType(value, field->second.type))
        << where << ": " << key << " is " << value.dump() << ", not " << field->second.type;
  }
  for (const auto& [key, field] : fields) {
    EXPECT_TRUE(!field.always || object.contains(key)) << where << ": " << key << " is missing";
  }
}

// The report as a whole, and each of its ports, against docs/command-line.md's table.
inline void ExpectReportAsDocumented(const nlohmann::json& report) {
  const ReportFieldTable table = DocumentedReportFields();
  ASSERT_FALSE(table.empty()) << "no table of the report's fields in " << QRV_REPORT_FIELDS_DOC;
  ASSERT_TRUE(table.contains("run") && table.contains("port")) << QRV_REPORT_FIELDS_DOC;
  ExpectAsDocumented(report, table.at("run"), "the run");
  if (!report.contains("ports") || !report.at("ports").is_array()) return;
  for (const nlohmann::json& port : report.at("ports")) {
    ExpectAsDocumented(port, table.at("port"), "port " + port.value("port", nlohmann::json()).dump());
  }
}

}  // namespace qrv::testsupport
