/*
 * Runs the file chooser dialog by tying its Qt widgets to a ChooserCore that does the choosing.
 * User actions reach the core as row indices or as the file name's bytes, and the core answers
 * through the Show functions, which refill the widgets. The row numbers in the lists and combo
 * boxes are the indices of the vectors they were filled from, so the filling order must stay as it
 * is. The dialog is built once; each Execute refreshes the core, runs modally and hands out a name
 * only when accepted.
 */
#include "TForm2.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyledItemDelegate>
#include <utility>

#include "ErrorBox.h"
#include "QtControls.h"
#include "platform/Paths.h"

namespace qrv::ui {

namespace {

constexpr int kRowHeight = 16;
constexpr int kIndentPerLevel = 10;
// Set only on directory rows; a file row has no data under this role, which reads as 0 and so
// gives no indent.
constexpr int kLevelRole = Qt::UserRole;  // how deep a directory row lies in the tree

QByteArray Bytes(const std::string& text) { return QByteArray(text.data(), static_cast<qsizetype>(text.size())); }

// Rows of the file and directory lists are 16 pixels high; directory rows are indented by
// their depth in the tree.
class RowDelegate final : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // The indent is added to the width because paint shifts the row by it: a row at level 3 asks
    // for 30 pixels more than its text and icon need.
    return {QStyledItemDelegate::sizeHint(option, index).width() + indent(index), kRowHeight};
  }
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem indented(option);
    indented.rect.adjust(indent(index), 0, 0, 0);
    QStyledItemDelegate::paint(painter, indented, index);
  }

private:
  static int indent(const QModelIndex& index) { return index.data(kLevelRole).toInt() * kIndentPerLevel; }
};

}  // namespace

// The order matters. The core calls back into the widgets, so they exist first. The drives are
// added before Wire because the first item put into an empty combo box becomes current and would
// otherwise reach the core as a drive the user chose. FormCreate comes last, with everything in
// place.
TForm2::TForm2(QWidget* parent, SettingsReport report) : QDialog(parent), report_(std::move(report)) {
  CreateControls();
  // ChooserView is a private base, so the conversion has to happen here, inside the class;
  // make_unique could not do it.
  core_ = std::make_unique<ChooserCore>(static_cast<ChooserView&>(*this));
  CreateDrives();
  Wire();
  FormCreate();
}

// Defined here, where QtControls is a complete type; the header only declares it, and the
// unique_ptr needs the full type to delete it.
TForm2::~TForm2() = default;

void TForm2::CreateControls() {
  setFixedSize(layout::FileChooserWindow().place.width, layout::FileChooserWindow().place.height);
  // The frame's line runs where a caption would be, its contents placed from its top edge.
  setStyleSheet(QStringLiteral("QGroupBox { border: 1px solid #a0a0a0; border-radius: 2px; margin-top: 7px; }"));
  controls_ = std::make_unique<QtControls>(this, layout::FileChooserWindow());
  // Each named member is the control of its own name.
#define QRV_BIND(member) controls_->bind(member, #member)
  QRV_BIND(GroupBox1);
  QRV_BIND(Label4);
  QRV_BIND(FileNameBox);
  QRV_BIND(FileListBox1);
  QRV_BIND(Label2);
  QRV_BIND(CurDirLbl);
  QRV_BIND(DirectoryListBox1);
  QRV_BIND(Label6);
  QRV_BIND(Label1);
  QRV_BIND(DriveComboBox1);
  QRV_BIND(Label5);
  QRV_BIND(FilterComboBox1);
  QRV_BIND(BtnOK);
  QRV_BIND(BtnCancel);
#undef QRV_BIND
  for (QListWidget* list : {FileListBox1, DirectoryListBox1}) {
    // A view does not take ownership of its delegate, so the list is made its parent and deletes
    // it.
    list->setItemDelegate(new RowDelegate(list));
    list->setUniformItemSizes(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setIconSize(QSize(kRowHeight, kRowHeight));
    list->installEventFilter(this);
  }
  FileListBox1->setFocus();
}

void TForm2::Wire() {
  connect(FileNameBox, &QLineEdit::textChanged, this, [this] { FileNameBoxChange(); });
  connect(FileListBox1, &QListWidget::itemSelectionChanged, this, [this] { FileSelected(); });
  // Clicking the row that is already selected changes no selection, so the click is connected too;
  // a click on another row therefore runs FileSelected twice.
  connect(FileListBox1, &QListWidget::itemClicked, this, [this] { FileSelected(); });
  connect(FileListBox1, &QListWidget::itemDoubleClicked, this, [this] { FileListBox1DblClick(); });
  connect(DirectoryListBox1, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* item) { OpenDirectoryItem(item); });
  connect(DriveComboBox1, &QComboBox::currentIndexChanged, this, [this](int index) {
    // Qt reports -1 when a combo box has no current item; cast to size_t that would be a huge
    // index.
    if (index >= 0) core_->DriveChosen(static_cast<std::size_t>(index));
  });
  connect(FilterComboBox1, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (index >= 0) core_->TypeChosen(static_cast<std::size_t>(index));
  });
  connect(BtnOK, &QPushButton::clicked, this, [this] { BtnOKClick(); });
  connect(BtnCancel, &QPushButton::clicked, this, [this] { BtnCancelClick(); });
}

void TForm2::CreateDrives() {
  for (const ChooserDrive& drive : core_->Drives()) {
    DriveComboBox1->addItem(QString::fromStdString(drive.label));
    DriveComboBox1->setItemData(DriveComboBox1->count() - 1, ScreenText(drive.root), Qt::ToolTipRole);
  }
}

void TForm2::FormCreate() {
  const layout::Rect& place = layout::FileChooserWindow().place;
  move(place.left, place.top);
  core_->FormCreate();
}

void TForm2::SetFilter(const std::string& filter) { core_->SetFilter(filter); }

void TForm2::OpenDirectory(const std::string& dir) { core_->OpenDirectory(dir); }

void TForm2::OpenDirectoryItem(const QListWidgetItem* item) {
  if (item != nullptr) core_->OpenDirectoryRow(static_cast<std::size_t>(DirectoryListBox1->row(item)));
}

void TForm2::ShowDrive(std::size_t drive) {
  // Without the blocker, showing the core's drive would come back to it as DriveChosen.
  const QSignalBlocker quiet(DriveComboBox1);
  DriveComboBox1->setCurrentIndex(static_cast<int>(drive));
}

void TForm2::ShowDirectories(const std::vector<DirectoryRow>& rows, std::size_t current, const std::string& shown) {
  const QIcon open = style()->standardIcon(QStyle::SP_DirOpenIcon);
  const QIcon closed = style()->standardIcon(QStyle::SP_DirClosedIcon);
  DirectoryListBox1->clear();
  // The tree down to the directory shown is open; its subdirectories are closed.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // With current at 2, rows 0 to 2 get the open folder and rows from 3 on the closed one.
    auto* item = new QListWidgetItem(i <= current ? open : closed, ScreenText(rows[i].text), DirectoryListBox1);
    item->setData(kLevelRole, rows[i].level);
  }
  QListWidgetItem* item = DirectoryListBox1->item(static_cast<int>(current));
  DirectoryListBox1->setCurrentItem(item);
  DirectoryListBox1->scrollToItem(item);

  const QString text = ScreenText(shown);
  // A long path loses its middle to fit the label, keeping both ends readable; the tooltip has it
  // whole.
  CurDirLbl->setText(QFontMetrics(CurDirLbl->font()).elidedText(text, Qt::ElideMiddle, CurDirLbl->width()));
  CurDirLbl->setToolTip(text);
}

void TForm2::ShowFiles(const std::vector<std::string>& names, std::optional<std::size_t> selected) {
  const QSignalBlocker quiet(FileListBox1);
  FileListBox1->clear();
  for (const std::string& name : names) new QListWidgetItem(ScreenText(name), FileListBox1);
  if (selected) FileListBox1->setCurrentRow(static_cast<int>(*selected));
}

void TForm2::ShowTypes(const std::vector<FileType>& types, std::optional<std::size_t> selected) {
  const QSignalBlocker quiet(FilterComboBox1);
  FilterComboBox1->clear();
  for (const FileType& type : types) FilterComboBox1->addItem(ScreenText(type.description), Bytes(type.pattern));
  if (selected) FilterComboBox1->setCurrentIndex(static_cast<int>(*selected));
}

void TForm2::ShowFileName(const std::string& name) {
  // Both copies are stored before setText, whose textChanged signal runs FileNameBoxChange at once
  // and compares the box with nameShown_.
  nameBytes_ = name;
  nameShown_ = ScreenText(name);
  FileNameBox->setText(nameShown_);
}

void TForm2::ShowOk(bool shown) { BtnOK->setVisible(shown); }

std::string TForm2::FileNameText() const {
  const QString text = FileNameBox->text();
  // Screen text may not convert back to the same bytes, so a name the user has not altered is
  // returned as stored; an edited one is taken as UTF-8.
  return text == nameShown_ ? nameBytes_ : text.toUtf8().toStdString();
}

void TForm2::FileSelected() {
  const QList<QListWidgetItem*> selected = FileListBox1->selectedItems();
  if (selected.isEmpty()) {
    core_->FileSelected(std::nullopt);
    return;
  }
  core_->FileSelected(static_cast<std::size_t>(FileListBox1->row(selected.front())));
  FileNameBox->selectAll();
}

void TForm2::FileNameBoxChange() { core_->FileNameChanged(FileNameText()); }

void TForm2::BtnOKClick() { done(core_->Accept(FileNameText()) ? Accepted : Rejected); }

void TForm2::FileListBox1DblClick() { BtnOKClick(); }

void TForm2::BtnCancelClick() { done(Rejected); }

bool TForm2::Execute(std::string& chosenFileName) {
  core_->Refresh();
  // On cancel chosenFileName keeps the value the caller gave it.
  if (exec() != Accepted) return false;
  chosenFileName = core_->SelectedFile();
  return true;
}

bool TForm2::eventFilter(QObject* watched, QEvent* event) {
  // Enter on a directory opens it, and goes no further to the default button.
  if (watched == DirectoryListBox1 && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      OpenDirectoryItem(DirectoryListBox1->currentItem());
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TForm2::Report(const std::string& text) {
  if (report_) {
    report_(text);
  } else {
    // A hidden dialog with no parent still serves as the box's owner.
    ShowErrorBox(isVisible() || parentWidget() == nullptr ? this : parentWidget(), text);
  }
}

}  // namespace qrv::ui
