// The shared table of both windows holds together: an edit that moves a control out of its
// frame, gives two controls one name or one accelerator, or breaks the keyboard order fails
// here before either front end is built.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <stdexcept>
#include <string>

#include "ui/shared/Layout.h"

namespace qrv::ui::layout {
namespace {

const WindowLayout* const kWindows[] = {&MainWindow(), &FileChooserWindow()};

TEST(LayoutTable, EveryControlLiesInsideWhatHoldsIt) {
  for (const WindowLayout* window : kWindows) {
    std::set<std::string_view> before;
    for (const ControlLayout& control : window->controls) {
      SCOPED_TRACE(std::string(window->name) + " " + std::string(control.name));
      EXPECT_TRUE(before.insert(control.name).second) << "the name is used twice";
      Rect outer{0, 0, window->place.width, window->place.height};
      if (!control.parent.empty()) {
        ASSERT_TRUE(before.contains(control.parent)) << "its frame must come before it";
        const ControlLayout& parent = Find(*window, control.parent);
        EXPECT_EQ(parent.kind, Kind::Frame);
        outer = {0, 0, parent.place.width, parent.place.height};
      }
      const Rect& r = control.place;
      EXPECT_GT(r.width, 0);
      EXPECT_GT(r.height, 0);
      EXPECT_GE(r.left, 0);
      EXPECT_GE(r.top, 0);
      EXPECT_LE(r.left + r.width, outer.width);
      EXPECT_LE(r.top + r.height, outer.height);
    }
  }
}

bool Overlap(const Rect& a, const Rect& b) {
  return a.left < b.left + b.width && b.left < a.left + a.width && a.top < b.top + b.height &&
         b.top < a.top + a.height;
}

// Laid out at 125, 150 and 200 %, every control stays inside what holds it, controls apart at
// 96 DPI stay apart, the window grows by the factor and so does every font.
TEST(LayoutTable, ScaledToAScreenKeepsControlsInsideTheirFramesAndFontsScaled) {
  const struct {
    int dpi;
    Rect window;
    int basePixels;   // the base font, 13 pixels at 96 DPI
    int label5Pixels; // the header, 32 pixels at 96 DPI
    int points12;     // a model's 12-point text, 16 pixels at 96 DPI
  } cases[] = {
      {96, {0, 0, 800, 600}, 13, 32, 16},
      {120, {0, 0, 1000, 750}, 16, 40, 20},
      {144, {0, 0, 1200, 900}, 20, 48, 24},
      {192, {0, 0, 1600, 1200}, 26, 64, 32},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("at " + std::to_string(c.dpi) + " DPI");
    EXPECT_EQ(Scaled(MainWindow().place, c.dpi), c.window);
    EXPECT_EQ(FontPixels(MainWindow(), Find(MainWindow(), "Label3").font, c.dpi), c.basePixels);
    EXPECT_EQ(FontPixels(MainWindow(), Find(MainWindow(), "Label5").font, c.dpi), c.label5Pixels);
    EXPECT_EQ(PointsToPixels(12, c.dpi), c.points12);
    for (const WindowLayout* window : kWindows) {
      for (const ControlLayout& control : window->controls) {
        SCOPED_TRACE(std::string(window->name) + " " + std::string(control.name));
        const Rect holder = control.parent.empty() ? window->place : Find(*window, control.parent).place;
        const Rect outer = Scaled(Rect{0, 0, holder.width, holder.height}, c.dpi);
        const Rect r = Scaled(control.place, c.dpi);
        EXPECT_GE(r.left, 0);
        EXPECT_GE(r.top, 0);
        EXPECT_LE(r.left + r.width, outer.width);
        EXPECT_LE(r.top + r.height, outer.height);
        EXPECT_GE(r.width, control.place.width * c.dpi / kBaseDpi);
        for (const ControlLayout& other : window->controls) {
          if (&other == &control || other.parent != control.parent || Overlap(other.place, control.place)) continue;
          EXPECT_FALSE(Overlap(Scaled(other.place, c.dpi), r)) << other.name;
        }
      }
    }
  }
}

TEST(LayoutTable, KeyboardOrderAndAcceleratorsAreUnambiguous) {
  for (const WindowLayout* window : kWindows) {
    SCOPED_TRACE(std::string(window->name));
    const std::vector<const ControlLayout*> order = TabOrder(*window);
    for (std::size_t i = 0; i < order.size(); ++i) {
      EXPECT_EQ(order[i]->tabOrder, static_cast<int>(i)) << order[i]->name;
      EXPECT_NE(order[i]->kind, Kind::Label) << order[i]->name;
    }
    std::set<char> letters;
    for (const ControlLayout& control : window->controls) {
      const char letter = Accelerator(control.caption);
      if (letter == 0) continue;
      EXPECT_TRUE(letters.insert(static_cast<char>(std::toupper(letter))).second) << control.name;
    }
  }
  // The chooser's keyboard order as its operators know it.
  std::vector<std::string_view> names;
  for (const ControlLayout* control : TabOrder(FileChooserWindow())) names.push_back(control->name);
  EXPECT_EQ(names, (std::vector<std::string_view>{"FileListBox1", "DirectoryListBox1", "DriveComboBox1", "FileNameBox",
                                                  "FilterComboBox1", "BtnCancel", "BtnOK"}));
}

TEST(LayoutTable, AcceleratorOfACaption) {
  const struct {
    std::string_view caption;
    char letter;
  } cases[] = {
      {"&Start Upload", 'S'}, {"Start &Upload", 'U'}, {"Choose File", 0}, {"A && B", 0},
      {"A &&&B", 'B'},        {"trailing &", 0},      {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(Accelerator(c.caption), c.letter) << c.caption;
}

TEST(LayoutTable, FindNamesAMissingControl) {
  EXPECT_EQ(Find(MainWindow(), "BtnClose").caption, "&Close");
  try {
    Find(FileChooserWindow(), "BtnClose");
    ADD_FAILURE() << "no throw";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "TForm2 has no control BtnClose");
  }
}

// A front end that places a control elsewhere, loses a caption or its order shows in its
// report line by line.
TEST(LayoutTable, ReportShowsWhatAFrontEndLaidOut) {
  const WindowLayout& w = FileChooserWindow();
  std::vector<LaidOutControl> shown;
  for (const ControlLayout& c : w.controls) shown.push_back({std::string(c.name), c.place, std::string(c.caption)});
  for (LaidOutControl& c : shown) {
    if (c.name == "BtnOK") c.place.left += 1;  // one pixel to the right
  }
  const std::string report = LayoutReport(w, shown, {"FileListBox1", "BtnOK"});
  EXPECT_NE(report.find("TForm2 BtnOK 124,322 89x33 \"OK\"\n"), std::string::npos) << report;
  EXPECT_NE(report.find("TForm2 CurDirLbl 224,64 145x16\n"), std::string::npos) << report;
  EXPECT_NE(report.find("TForm2 tab order: FileListBox1 BtnOK\n"), std::string::npos) << report;
  EXPECT_NE(report, ExpectedLayoutReport(w));
}

}  // namespace
}  // namespace qrv::ui::layout
