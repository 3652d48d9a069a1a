#pragma once
// Builds a window's Qt widgets from its layout table and finds them by name again.
#include <QFont>
#include <QString>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

#include "ui/shared/Layout.h"

class QIcon;
class QWidget;

namespace qrv::ui {

class QtControls {
public:
  // Creates every control of table inside window (which gets the caption, base font and black
  // text), in the table's order, and chains the keyboard order. Pictures come from our
  // resources and from window's style.
  QtControls(QWidget* window, const layout::WindowLayout& table);

  const layout::WindowLayout& table() const { return table_; }
  const QFont& baseFont() const { return base_; }
  // The base font at a size in points (0: the base font itself).
  QFont fontOfPoints(int points) const;

  QWidget* widget(std::string_view name) const;
  template <class W>
  W* get(std::string_view name) const {
    W* w = dynamic_cast<W*>(widget(name));
    if (w == nullptr) throw std::logic_error("control " + std::string(name) + " is not of the kind asked for");
    return w;
  }
  // For a typed member named as its control: get<T>(name) into it.
  template <class W>
  void bind(W*& member, std::string_view name) const {
    member = get<W>(name);
  }

  // A label's text, a button's caption or a frame's caption, as the control's kind has it.
  void setCaption(std::string_view name, const QString& caption) const;

private:
  QWidget* create(QWidget* parent, const layout::ControlLayout& control);
  QIcon picture(layout::Picture which) const;

  QWidget* window_;
  const layout::WindowLayout& table_;
  QFont base_;
  std::map<std::string_view, QWidget*> widgets_;
};

// What window shows of table's controls (found by their object names): places, captions and
// the keyboard order, as a layout report.
std::string QtLayoutReport(const QWidget* window, const layout::WindowLayout& table);

// The style sheet of every window built from a table: frames and drop-down lists as drawn.
QString WindowStyleSheet();

// A text colour of the model or of the table.
void SetColour(QWidget* widget, layout::Rgb colour);

}  // namespace qrv::ui
