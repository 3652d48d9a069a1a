/*
 * Lets the operator pick an existing file by walking directories, and keeps the process's current
 * directory equal to the one shown, so that a bare name can be opened as it stands. Construction
 * builds the controls, the drives and the file types before it enters the remembered directory,
 * because entering needs all three. A change of the shown directory goes through Enter, which
 * refills both lists and writes the mask into the name box. List rows carry names and paths as raw
 * bytes beside their screen text, and the bytes are what is opened.
 */
#include "TForm2.h"

#include <unistd.h>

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
#include <cerrno>
#include <filesystem>
#include <utility>

#include "ErrorBox.h"
#include "QtControls.h"
#include "platform/FileError.h"
#include "platform/Paths.h"
#include "settings/DriveC.h"
#include "ui/shared/ChooserLists.h"

namespace qrv::ui {

namespace {

constexpr char kAllFiles[] = "All files (*.*)|*.*";
constexpr int kRowHeight = 16;
constexpr int kIndentPerLevel = 10;
constexpr int kPathRole = Qt::UserRole;       // the 8-bit name or path of a row
constexpr int kLevelRole = Qt::UserRole + 1;  // how deep a directory row lies in the tree

QByteArray Bytes(const std::string& text) { return QByteArray(text.data(), static_cast<qsizetype>(text.size())); }
std::string Bytes(const QVariant& data) { return data.toByteArray().toStdString(); }

// Rows of the file and directory lists are 16 pixels high; directory rows are indented by
// their depth in the tree.
class RowDelegate final : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // The width grows by the same indent that paint takes off the left, so a deep row still has room
  // for its text.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return {QStyledItemDelegate::sizeHint(option, index).width() + indent(index), kRowHeight};
  }
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem indented(option);
    indented.rect.adjust(indent(index), 0, 0, 0);
    QStyledItemDelegate::paint(painter, indented, index);
  }

private:
  // File rows set no level, which reads as 0, so they are not indented; a directory at level 2
  // moves 20 pixels.
  static int indent(const QModelIndex& index) { return index.data(kLevelRole).toInt() * kIndentPerLevel; }
};

}  // namespace

TForm2::TForm2(QWidget* parent, SettingsReport report)
    : QDialog(parent), report_(std::move(report)), dataFile_([this](const std::string& text) { Report(text); }) {
  CreateControls();
  CreateDrives();
  SetFilter(kAllFiles);
  FormCreate();
}

// Defined here because the header only forward-declares QtControls, and the unique_ptr needs the
// full type to delete it.
TForm2::~TForm2() = default;

// The control pointers have no value until they are bound here, so this must run before anything
// else in the constructor.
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
    // setItemDelegate takes no ownership; the list frees the delegate as its parent.
    list->setItemDelegate(new RowDelegate(list));
    list->setUniformItemSizes(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setIconSize(QSize(kRowHeight, kRowHeight));
    list->installEventFilter(this);
  }
  FileListBox1->setFocus();

  connect(FileNameBox, &QLineEdit::textChanged, this, [this] { FileNameBoxChange(); });
  connect(FileListBox1, &QListWidget::itemSelectionChanged, this, [this] { FileSelected(); });
  // Clicking the row that is already selected changes no selection, so the click is handled too
  // and puts the file's name back over a typed one.
  connect(FileListBox1, &QListWidget::itemClicked, this, [this] { FileSelected(); });
  connect(FileListBox1, &QListWidget::itemDoubleClicked, this, [this] { FileListBox1DblClick(); });
  connect(DirectoryListBox1, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* item) { OpenDirectoryItem(item); });
  connect(DriveComboBox1, &QComboBox::currentIndexChanged, this, [this](int index) { DriveChosen(index); });
  connect(FilterComboBox1, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (index >= 0) SetMask(Bytes(FilterComboBox1->itemData(index)));
  });
  connect(BtnOK, &QPushButton::clicked, this, [this] { BtnOKClick(); });
  connect(BtnCancel, &QPushButton::clicked, this, [this] { BtnCancelClick(); });
}

// The order is fixed: PlaceOf answers 0 for the home drive and 1 for the root. With home /home/u
// both exist; with home / only the first is made.
void TForm2::CreateDrives() {
  const std::string home = JoinPath("/", LinuxPathParts(HomeDir()), '/');
  drives_.push_back({QStringLiteral("c: [home]"), home, home});
  if (home != "/") drives_.push_back({QStringLiteral("/ [root]"), "/", "/"});
  for (const Drive& drive : drives_) {
    DriveComboBox1->addItem(drive.label);
    DriveComboBox1->setItemData(DriveComboBox1->count() - 1, ScreenText(drive.root), Qt::ToolTipRole);
  }
}

void TForm2::FormCreate() {
  const layout::Rect& place = layout::FileChooserWindow().place;
  move(place.left, place.top);
  // FileNameBoxChange ignores a text with a "*", so the mask written during start-up would not
  // hide OK; it is hidden here first.
  BtnOK->setVisible(false);
  dataFilesDir_ = dataFile_.ReadDataFilesDir();
  EnterNearest(dataFilesDir_);
  if (FilterComboBox1->count() > 0 && FilterComboBox1->currentIndex() < 0) {
    FilterComboBox1->setCurrentIndex(FilterComboBox1->count() - 1);
  }
  const int type = FilterComboBox1->currentIndex();
  SetMask(type >= 0 ? Bytes(FilterComboBox1->itemData(type)) : std::string("*.*"));
  // Needed when no directory could be entered: Enter then never wrote the mask into the name box.
  if (FileListBox1->selectedItems().isEmpty()) SetFileNameText(mask_);
}

// With home /home/u, /home/u/fw becomes drive 0 with parts {fw}, and /opt/fw becomes drive 1 with
// parts {opt, fw}.
TForm2::Place TForm2::PlaceOf(const std::string& dir) {
  // With the home directory at the root, everything lies on drive C: one drive only.
  if (auto onC = DriveCParts(dir)) return {0, std::move(*onC)};
  return {1, LinuxPathParts(dir)};
}

// Turns a Place back into a path. directory_ is only ever set from such a path, so two spellings
// of one directory compare equal once both have gone through PlaceOf and PathOf.
std::string TForm2::PathOf(const Place& place) const { return JoinPath(drives_[place.drive].root, place.parts, '/'); }

bool TForm2::Enter(const std::string& dir) {
  const Place place = PlaceOf(dir);
  const std::string path = PathOf(place);
  // Comes before any member changes, so a failure leaves the lists, the drive and directory_ as
  // they were.
  if (::chdir(path.c_str()) != 0) return false;
  directory_ = path;
  drives_[place.drive].current = path;
  {
    // Selecting the drive here must not come back through DriveChosen as a choice by the operator.
    const QSignalBlocker quiet(DriveComboBox1);
    DriveComboBox1->setCurrentIndex(static_cast<int>(place.drive));
  }
  FillDirectoryList();
  FillFileList();
  SetFileNameText(mask_);  // a fresh file list has no file selected
  return true;
}

// Drops one component at a time but never climbs above the drive's root: with home /home/u, a
// missing /home/u/fw/old leads to /home/u/fw, then /home/u, and not to /home.
void TForm2::EnterNearest(const std::string& dir) {
  Place place = PlaceOf(dir);
  for (;;) {
    if (Enter(PathOf(place))) return;
    if (place.parts.empty()) break;
    place.parts.pop_back();
  }
  // Not even the drive's root can be entered: show where the program is.
  std::error_code error;
  const std::string current = std::filesystem::current_path(error).string();
  if (!error && current != dir) Enter(current);
}

void TForm2::OpenDirectory(const std::string& dir) {
  // Opening the directory already shown does nothing, so the selected file and the typed name
  // stay.
  if (PathOf(PlaceOf(dir)) == directory_) return;
  if (!Enter(dir)) {
    // Copied at once, because building the path and the message may overwrite errno.
    const int error = errno;
    Report(FileError::fromErrno(error, PathOf(PlaceOf(dir))).what());
    FillDirectoryList();  // a directory that has gone leaves the list
  }
}

void TForm2::OpenDirectoryItem(const QListWidgetItem* item) {
  // The path is copied out of the row before Enter clears the list and deletes the row. item is
  // null when the list has no current row.
  if (item != nullptr) OpenDirectory(Bytes(item->data(kPathRole)));
}

void TForm2::DriveChosen(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= drives_.size()) return;
  // Adding the first drive to the empty box selects it and calls this before any directory is
  // shown; counting that as drive 0 makes the call return here.
  const std::size_t shown = directory_.empty() ? 0 : PlaceOf(directory_).drive;
  if (static_cast<std::size_t>(index) == shown) return;
  // Each drive reopens at the directory it showed last, or at the nearest parent that still can be
  // entered.
  EnterNearest(drives_[static_cast<std::size_t>(index)].current);
  // Where nothing could be entered the list goes back to the drive shown.
  const QSignalBlocker quiet(DriveComboBox1);
  DriveComboBox1->setCurrentIndex(static_cast<int>(directory_.empty() ? 0 : PlaceOf(directory_).drive));
}

void TForm2::Refresh() {
  // The chdir also brings the process back if its current directory was changed between showings.
  if (directory_.empty() || ::chdir(directory_.c_str()) != 0) {
    EnterNearest(directory_.empty() ? dataFilesDir_ : directory_);
    return;
  }
  FillDirectoryList();
  const QList<QListWidgetItem*> selected = FileListBox1->selectedItems();
  const std::string name = selected.isEmpty() ? std::string() : Bytes(selected.front()->data(kPathRole));
  // Without this, selecting the row again would run FileSelected and overwrite a name the operator
  // had typed.
  const QSignalBlocker quiet(FileListBox1);
  FillFileList();
  // A file that has gone from the disk matches no row, and the list is left without a selection.
  for (int row = 0; !name.empty() && row < FileListBox1->count(); ++row) {
    if (Bytes(FileListBox1->item(row)->data(kPathRole)) == name) FileListBox1->setCurrentRow(row);
  }
}

void TForm2::FillDirectoryList() {
  const Place place = PlaceOf(directory_);
  const QIcon open = style()->standardIcon(QStyle::SP_DirOpenIcon);
  const QIcon closed = style()->standardIcon(QStyle::SP_DirClosedIcon);
  auto add = [this](const QIcon& icon, const QString& text, const std::string& path, int level) {
    auto* item = new QListWidgetItem(icon, text, DirectoryListBox1);
    item->setData(kPathRole, Bytes(path));
    item->setData(kLevelRole, level);
    return item;
  };
  DirectoryListBox1->clear();
  Place walk{place.drive, {}};
  QListWidgetItem* current =
      add(open, place.drive == 0 ? QStringLiteral("C:\\") : QStringLiteral("/"), PathOf(walk), 0);
  for (const std::string& part : place.parts) {
    walk.parts.push_back(part);
    current = add(open, ScreenText(part), PathOf(walk), static_cast<int>(walk.parts.size()));
  }
  const int below = static_cast<int>(place.parts.size()) + 1;
  for (const std::string& name : ReadDirectory(directory_).directories) {
    add(closed, ScreenText(name), JoinPath(directory_, {name}, '/'), below);
  }
  DirectoryListBox1->setCurrentItem(current);
  DirectoryListBox1->scrollToItem(current);

  const QString shown = ScreenText(place.drive == 0 ? JoinPath("C:\\", place.parts, '\\') : directory_);
  CurDirLbl->setText(QFontMetrics(CurDirLbl->font()).elidedText(shown, Qt::ElideMiddle, CurDirLbl->width()));
  CurDirLbl->setToolTip(shown);
}

void TForm2::FillFileList() {
  FileListBox1->clear();
  for (const std::string& name : ReadDirectory(directory_).files) {
    if (!MatchesMask(name, mask_)) continue;
    auto* item = new QListWidgetItem(ScreenText(name), FileListBox1);
    item->setData(kPathRole, Bytes(name));
  }
}

void TForm2::SetFilter(const std::string& filter) {
  if (filter == filterText_) return;
  filterText_ = filter;
  const std::vector<FileType> types = SplitFilter(filter);
  {
    const QSignalBlocker quiet(FilterComboBox1);
    FilterComboBox1->clear();
    for (const FileType& type : types) FilterComboBox1->addItem(ScreenText(type.description), Bytes(type.pattern));
    if (!types.empty()) FilterComboBox1->setCurrentIndex(0);
  }
  // The box's signals were blocked while it was filled, so the first type's mask is set here,
  // once.
  SetMask(types.empty() ? std::string("*.*") : types.front().pattern);
}

void TForm2::SetMask(const std::string& mask) {
  // Besides saving work, this keeps the constructor's SetFilter from reading files before a
  // directory is entered, since mask_ already starts as "*.*".
  if (mask == mask_) return;
  mask_ = mask;
  FillFileList();
  SetFileNameText(mask_);
}

void TForm2::SetFileNameText(const std::string& name) {
  nameBytes_ = name;
  nameShown_ = ScreenText(name);
  FileNameBox->setText(nameShown_);
}

// While the box still shows what the dialog wrote, the original bytes are returned, so a name that
// is not valid UTF-8 can still be opened. Any other text is taken as UTF-8.
std::string TForm2::FileNameText() const {
  const QString text = FileNameBox->text();
  return text == nameShown_ ? nameBytes_ : text.toUtf8().toStdString();
}

void TForm2::FileSelected() {
  const QList<QListWidgetItem*> selected = FileListBox1->selectedItems();
  if (selected.isEmpty()) return;
  SetFileNameText(Bytes(selected.front()->data(kPathRole)));
  FileNameBox->selectAll();
}

// A mask leaves OK as it is, shown or hidden; any other text shows it, and an empty one hides it.
void TForm2::FileNameBoxChange() {
  const QString text = FileNameBox->text();
  if (text.contains(QLatin1Char('*'))) return;
  BtnOK->setVisible(!text.isEmpty());
}

// Also ends the dialog when the name holds a "*" or no such file exists, but then as Rejected. The
// directory saved is the one shown, even if the typed name is a path to somewhere else.
void TForm2::BtnOKClick() {
  selectedFile_ = FileNameText();
  // A bare name is looked up in the current directory, which is the one the file list shows.
  const bool ok = selectedFile_.find('*') == std::string::npos && FileExists(selectedFile_);
  if (ok) dataFile_.SaveDataFilesDir(directory_);  // a failure is reported; OK stands
  done(ok ? Accepted : Rejected);
}

void TForm2::FileListBox1DblClick() { BtnOKClick(); }

void TForm2::BtnCancelClick() { done(Rejected); }

// chosenFileName is written only after OK with an existing file; otherwise the caller's text is
// untouched.
bool TForm2::Execute(std::string& chosenFileName) {
  Refresh();
  if (exec() != Accepted) return false;
  chosenFileName = selectedFile_;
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
    // A hidden dialog, as during construction, gives its place to the parent; without a parent the
    // box belongs to the dialog itself.
    ShowErrorBox(isVisible() || parentWidget() == nullptr ? this : parentWidget(), text);
  }
}

}  // namespace qrv::ui
