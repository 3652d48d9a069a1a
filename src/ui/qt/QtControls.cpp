#include "QtControls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QWidget>
#include <algorithm>
#include <utility>

#include "ErrorBox.h"
#include "GaugeBar.h"

namespace qrv::ui {

namespace {

using layout::ControlLayout;
using layout::Kind;

QRect RectOf(const layout::Rect& r) { return {r.left, r.top, r.width, r.height}; }

QString Latin1(std::string_view text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

Qt::Alignment AlignmentOf(const ControlLayout& control) {
  Qt::Alignment a = control.halign == layout::HAlign::Left    ? Qt::AlignLeft
                    : control.halign == layout::HAlign::Right ? Qt::AlignRight
                                                              : Qt::AlignHCenter;
  return a | (control.valign == layout::VAlign::Top ? Qt::AlignTop : Qt::AlignVCenter);
}

// A small picture in two states, normal and greyed, side by side in one 32 x 16 strip. On a
// screen of twice the pixels (QT_SCALE_FACTOR 1.5 and up) each pixel becomes a square of four,
// which stays sharp where a smooth enlargement would blur it.
QIcon TwoStatePicture(const QString& path) {
  const QPixmap strip(path);
  QPixmap doubled = strip.scaled(strip.size() * 2, Qt::IgnoreAspectRatio, Qt::FastTransformation);
  QIcon icon;
  icon.addPixmap(strip.copy(0, 0, 16, 16), QIcon::Normal);
  icon.addPixmap(strip.copy(16, 0, 16, 16), QIcon::Disabled);
  for (auto [left, mode] : {std::pair{0, QIcon::Normal}, std::pair{32, QIcon::Disabled}}) {
    QPixmap sharp = doubled.copy(left, 0, 32, 32);
    sharp.setDevicePixelRatio(2);
    icon.addPixmap(sharp, mode);
  }
  return icon;
}

// A check list's rows are 16 pixels high, as the table draws them.
class SixteenPixelRows final : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return {QStyledItemDelegate::sizeHint(option, index).width(), 16};
  }
};

}  // namespace

QString WindowStyleSheet() {
  // Frames as the layouts were drawn: the line runs through the middle of the caption (or where
  // a caption would be), and the contents are placed from the frame's top edge. Lists open as
  // a drop-down list of their visible rows that scrolls: styles that open them as a menu
  // (Fusion does) show every item and run a long list past the window's edge.
  return QStringLiteral(
      "QGroupBox { border: 1px solid #a0a0a0; border-radius: 2px; margin-top: 7px; }"
      "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left; left: 8px; padding: 0 2px; }"
      "QComboBox { combobox-popup: 0; }");
}

void SetColour(QWidget* widget, layout::Rgb colour) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, QColor::fromRgb(static_cast<QRgb>(colour)));
  widget->setPalette(palette);
}

QtControls::QtControls(QWidget* window, const layout::WindowLayout& table) : window_(window), table_(table) {
  window->setWindowTitle(Latin1(table.caption));
  base_ = QFont(Latin1(table.fontFamily));
  base_.setPixelSize(table.fontPixels);
  window->setFont(base_);
  SetColour(window, layout::kBlack);
  for (const ControlLayout& control : table.controls) {
    QWidget* parent = control.parent.empty() ? window : widget(control.parent);
    widgets_[control.name] = create(parent, control);
  }
  // A label's accelerator takes the focus to the control that follows it in the table (the
  // table puts each such label just before the control it names).
  for (auto control = table.controls.begin(); control != table.controls.end(); ++control) {
    if (control->kind != Kind::Label || layout::Accelerator(control->caption) == 0) continue;
    const auto named = std::find_if(control + 1, table.controls.end(), [](const ControlLayout& c) { return c.tabOrder >= 0; });
    if (named != table.controls.end()) get<QLabel>(control->name)->setBuddy(widget(named->name));
  }
  const std::vector<const ControlLayout*> order = layout::TabOrder(table);
  for (std::size_t i = 1; i < order.size(); ++i) {
    QWidget::setTabOrder(widget(order[i - 1]->name), widget(order[i]->name));
  }
}

QFont QtControls::fontOfPoints(int points) const {
  QFont font = base_;
  if (points > 0) font.setPixelSize(layout::PointsToPixels(points));
  return font;
}

QWidget* QtControls::widget(std::string_view name) const {
  const auto found = widgets_.find(name);
  if (found == widgets_.end()) {
    throw std::logic_error(std::string(table_.name) + " has no control " + std::string(name));
  }
  return found->second;
}

QIcon QtControls::picture(layout::Picture which) const {
  switch (which) {
    case layout::Picture::Start: return TwoStatePicture(QStringLiteral(":/pictures/start.png"));
    case layout::Picture::File: return TwoStatePicture(QStringLiteral(":/pictures/file.png"));
    case layout::Picture::Back: return TwoStatePicture(QStringLiteral(":/pictures/back.png"));
    case layout::Picture::Close: return TwoStatePicture(QStringLiteral(":/pictures/close.png"));
    case layout::Picture::StandardHelp: return window_->style()->standardIcon(QStyle::SP_DialogHelpButton);
    case layout::Picture::StandardOk: return window_->style()->standardIcon(QStyle::SP_DialogOkButton);
    case layout::Picture::StandardCancel: return window_->style()->standardIcon(QStyle::SP_DialogCancelButton);
    case layout::Picture::Logo:
    case layout::Picture::None: break;
  }
  return {};
}

QWidget* QtControls::create(QWidget* parent, const ControlLayout& control) {
  QWidget* made = nullptr;
  switch (control.kind) {
    case Kind::Image: {
      auto* image = new QLabel(parent);
      image->setAlignment(AlignmentOf(control));
      if (control.picture == layout::Picture::Logo) image->setPixmap(QPixmap(QStringLiteral(":/pictures/logo.png")));
      made = image;
      break;
    }
    case Kind::Label: {
      auto* label = new QLabel(Latin1(control.caption), parent);
      label->setTextFormat(Qt::PlainText);  // "<Start Upload>" is text, not a tag
      label->setAlignment(AlignmentOf(control));
      label->setWordWrap(control.wrapping);
      made = label;
      break;
    }
    case Kind::Frame:
      made = new QGroupBox(Latin1(control.caption), parent);
      break;
    case Kind::DropDownList: {
      auto* list = new QComboBox(parent);
      for (const char* item : control.items) list->addItem(QString::fromLatin1(item));
      list->setMaxVisibleItems(control.rowsShown);
      made = list;
      break;
    }
    case Kind::Button: {
      auto* button = new QPushButton(picture(control.picture), Latin1(control.caption), parent);
      button->setIconSize(QSize(16, 16));
      if (control.defaultButton) button->setDefault(true);
      made = button;
      break;
    }
    case Kind::ProgressBar:
      made = new GaugeBar(parent);
      break;
    case Kind::EditBox:
      made = new QLineEdit(parent);
      break;
    case Kind::ListBox:
      made = new QListWidget(parent);
      break;
    case Kind::CheckBox:
      made = new QCheckBox(Latin1(control.caption), parent);
      break;
    case Kind::CheckList: {
      // The items, each with its check box, are the window's to fill (the ports it finds).
      auto* list = new QListWidget(parent);
      list->setUniformItemSizes(true);
      list->setItemDelegate(new SixteenPixelRows(list));
      made = list;
      break;
    }
  }
  // Each control gets its font itself: under a window's style sheet, fonts do not pass from
  // a frame to what it holds.
  QFont font = base_;
  if (control.font.pixels > 0) font.setPixelSize(control.font.pixels);
  font.setBold(control.font.bold);
  font.setItalic(control.font.italic);
  made->setObjectName(Latin1(control.name));
  made->setFont(font);
  made->setGeometry(RectOf(control.place));
  if (control.kind == Kind::Label) SetColour(made, control.colour);
  if (control.background != layout::kSystemColour) {
    QPalette palette = made->palette();
    palette.setColor(QPalette::Base, QColor::fromRgb(static_cast<QRgb>(control.background)));
    made->setPalette(palette);
  }
  if (control.hiddenAtStart) made->setVisible(false);
  return made;
}

void QtControls::setCaption(std::string_view name, const QString& caption) const {
  QWidget* w = widget(name);
  if (auto* label = qobject_cast<QLabel*>(w)) {
    label->setText(caption);
  } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
    button->setText(caption);
  } else if (auto* frame = qobject_cast<QGroupBox*>(w)) {
    frame->setTitle(caption);
  } else {
    throw std::logic_error("control " + std::string(name) + " has no caption");
  }
}

}  // namespace qrv::ui

namespace qrv::ui {

std::string QtLayoutReport(const QWidget* window, const layout::WindowLayout& table) {
  std::vector<layout::LaidOutControl> controls;
  for (const ControlLayout& control : table.controls) {
    // The window's own control of that name, not one of a dialog it owns.
    const QWidget* w = nullptr;
    for (const QWidget* found : window->findChildren<const QWidget*>(Latin1(control.name))) {
      if (found->window() == window) w = found;
    }
    if (w == nullptr) {
      controls.push_back({std::string(control.name), {}, "(missing)"});
      continue;
    }
    const QRect g = w->geometry();
    QString caption;
    if (const auto* label = qobject_cast<const QLabel*>(w)) caption = label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(w)) caption = button->text();
    if (const auto* frame = qobject_cast<const QGroupBox*>(w)) caption = frame->title();
    controls.push_back({std::string(control.name), {g.x(), g.y(), g.width(), g.height()}, caption.toStdString()});
  }
  // The keyboard order: the window's focus chain, through the controls that take the focus by Tab.
  std::vector<std::string> tabOrder;
  for (const QWidget* w = window->nextInFocusChain(); w != nullptr && w != window; w = w->nextInFocusChain()) {
    if (!(w->focusPolicy() & Qt::TabFocus) || w->objectName().isEmpty() || w->window() != window) continue;
    const std::string name = w->objectName().toStdString();
    const bool ours = std::ranges::any_of(table.controls, [&](const ControlLayout& c) { return c.name == name; });
    if (ours) tabOrder.push_back(name);
  }
  return layout::LayoutReport(table, controls, tabOrder);
}

}  // namespace qrv::ui
