#include "LineForm.h"

#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>
#include <shobjidl.h>

#include <algorithm>
#include <array>
#include <cwctype>
#include <utility>

#include "ErrorBox.h"
#include "platform/WideText.h"
#include "resources.h"
#include "ui/shared/LineLayout.h"

namespace qrv::ui {

namespace {

using line::LineWindowCore;

constexpr UINT_PTR kPollTimer = 1;
// The ports list changed the operator's choice: its rows are shown again once its own
// notification has returned.
constexpr UINT kShowChoicesMessage = WM_APP + 2;
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
constexpr DWORD kExStyle = WS_EX_CONTROLPARENT;
const layout::WindowLayout& Table() { return layout::LineWindow(); }


// A tile paints itself in its state's colour, kept in its user data as the system's COLORREF
// (where the window's tests read it too), and its texts in the colour that reads on it.
LRESULT CALLBACK TileProc(HWND tile, UINT message, WPARAM wParam, LPARAM lParam) {
  const auto colour = static_cast<COLORREF>(::GetWindowLongPtrW(tile, GWLP_USERDATA));
  switch (message) {
    case WM_ERASEBKGND: {
      HDC dc = reinterpret_cast<HDC>(wParam);
      RECT inside;
      ::GetClientRect(tile, &inside);
      ::SetDCBrushColor(dc, colour);
      ::FillRect(dc, &inside, static_cast<HBRUSH>(::GetStockObject(DC_BRUSH)));
      return 1;
    }
    case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(wParam);
      const layout::Rgb background = GetRValue(colour) << 16 | GetGValue(colour) << 8 | GetBValue(colour);
      ::SetTextColor(dc, ColorOf(line::TileTextColour(background)));
      ::SetBkColor(dc, colour);
      ::SetDCBrushColor(dc, colour);
      return reinterpret_cast<LRESULT>(::GetStockObject(DC_BRUSH));
    }
    default: return ::DefWindowProcW(tile, message, wParam, lParam);
  }
}

void SetTextIfChanged(HWND control, const std::string& text) {
  if (ReadWindowText(control) != text) WriteWindowText(control, text);
}

bool Checked(HWND button) { return ::SendMessageW(button, BM_GETCHECK, 0, 0) == BST_CHECKED; }

// The control a label's accelerator leads to: the next in the table that takes the focus.
const layout::ControlLayout* NamedBy(const layout::WindowLayout& table, std::size_t label) {
  for (std::size_t next = label + 1; next < table.controls.size(); ++next) {
    if (table.controls[next].tabOrder >= 0) return &table.controls[next];
  }
  return nullptr;
}

}  // namespace

struct LineForm::TileWindows {
  HWND tile = nullptr;
  std::array<HWND, 6> parts{};
  line::Tile shown;
  bool shownOnce = false;
  HWND part(LineTilePart which) const { return parts[static_cast<std::size_t>(which) - 1]; }
};

LineForm::LineForm(LineWindowCore::Hooks hooks) {
  if (!hooks.errorBox) {
    hooks.errorBox = [this](const std::string& text) { ShowErrorBox(window_, text, line::kLineWindowTitle); };
  }
  core_ = std::make_unique<LineWindowCore>(std::move(hooks));

  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  RegisterFormClass(kWindowClass, FormWindowProc<LineForm>, ::LoadIconW(instance, MAKEINTRESOURCEW(QRV_ICON)));
  RegisterFormClass(kLineTileClass, TileProc);
  window_ = ::CreateWindowExW(kExStyle, kWindowClass, L"", kStyle, CW_USEDEFAULT, CW_USEDEFAULT, 800, 600, nullptr,
                              nullptr, instance, this);
  controls_ = std::make_unique<Win32Controls>(window_, Table());
  WriteWindowText(window_, line::kLineWindowTitle);
  // The tiles are drawn over the frame's inside, not under it.
  HWND area = controls_->get("TileArea");
  ::SetWindowLongPtrW(area, GWL_STYLE, ::GetWindowLongPtrW(area, GWL_STYLE) | WS_CLIPCHILDREN);
  RegisterFormClass(kLineTilesClass, TilesProc);
  tilesWindow_ = ::CreateWindowExW(0, kLineTilesClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_VSCROLL, 0, 0,
                                   0, 0, area, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kLineTilesId)), instance,
                                   nullptr);
  ::SetWindowLongPtrW(tilesWindow_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  fitToWorkArea();

  controls_->setText("EdtFile", core_->file());
  controls_->setText("EdtReportsDir", core_->reportsFolder());
  ::SendMessageW(controls_->get("CmbType"), CB_SETCURSEL, static_cast<WPARAM>(core_->type()), 0);
  ::SendMessageW(controls_->get("CmbBaud"), CB_SETCURSEL, core_->baud() == 19200 ? 0 : 1, 0);
  ::SendMessageW(controls_->get("ChkCapture"), BM_SETCHECK, core_->capture() ? BST_CHECKED : BST_UNCHECKED, 0);
  // The core's choices, the one it holds selected.
  const auto fill = [this](const char* name, const std::vector<int>& choices, int current, auto text) {
    HWND box = controls_->get(name);
    for (std::size_t i = 0; i < choices.size(); ++i) {
      ::SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Widen(text(choices[i])).c_str()));
      if (choices[i] == current) ::SendMessageW(box, CB_SETCURSEL, i, 0);
    }
  };
  fill("CmbGiveUp", LineWindowCore::GiveUpChoices(), core_->giveUpMinutes(), LineWindowCore::GiveUpText);
  fill("CmbGap", LineWindowCore::Gaps(), core_->gap(), [](int ms) { return std::to_string(ms); });
  // The message line breaks a word that does not fit (a report's path) rather than cut it.
  HWND message = controls_->get("LblMessage");
  ::SetWindowLongPtrW(message, GWL_STYLE, ::GetWindowLongPtrW(message, GWL_STYLE) | SS_EDITCONTROL);
  ::SendMessageW(controls_->get("CmbPacing"), CB_SETCURSEL, static_cast<WPARAM>(core_->pacing()), 0);
  ::EnableWindow(controls_->get("CmbGap"), core_->canSetGap() ? TRUE : FALSE);
  showChoices();
  showRun();
  ::SetTimer(window_, kPollTimer, LineWindowCore::kPollMilliseconds, nullptr);
}

LineForm::~LineForm() {
  if (tilesWindow_ != nullptr) ::SetWindowLongPtrW(tilesWindow_, GWLP_USERDATA, 0);
  if (window_ != nullptr) {
    ::KillTimer(window_, kPollTimer);
    ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    ::DestroyWindow(window_);
  }
  tiles_.clear();
  controls_.reset();
  core_.reset();  // a run still going is stopped and its report written
}

bool LineForm::preTranslate(const MSG& message) {
  if (message.hwnd == nullptr || ::GetAncestor(message.hwnd, GA_ROOT) != window_) return false;
  if (message.message == WM_KEYDOWN && message.wParam == VK_RETURN && message.hwnd == controls_->get("EdtRange")) {
    applyRange();
    return true;
  }
  if (message.message != WM_SYSCHAR) return false;
  // Buttons and check boxes answer their own letters through the dialog manager; a label's
  // letter moves the focus to the control it names.
  const auto typed = std::towupper(static_cast<wint_t>(message.wParam));
  const layout::WindowLayout& table = Table();
  for (std::size_t i = 0; i < table.controls.size(); ++i) {
    const layout::ControlLayout& label = table.controls[i];
    const char letter = layout::Accelerator(label.caption);
    if (label.kind != layout::Kind::Label || letter == 0) continue;
    if (std::towupper(static_cast<unsigned char>(letter)) != typed) continue;
    if (const layout::ControlLayout* named = NamedBy(table, i)) {
      HWND target = controls_->get(named->name);
      if (::IsWindowEnabled(target)) {
        ::SetFocus(target);
        if (named->kind == layout::Kind::EditBox) ::SendMessageW(target, EM_SETSEL, 0, -1);
      }
    }
    return true;
  }
  return false;
}

void LineForm::showChoices() {
  showPorts();
  controls_->setText("EdtRange", core_->rangeText());
}

void LineForm::showPorts() {
  HWND list = controls_->get("LstPorts");
  const std::vector<line::PortChoice>& ports = core_->ports();
  fillingPorts_ = true;
  // Row by row, so that the rows that stay keep their selection and the list its scroll.
  for (const line::RowEdit& edit : line::RowEdits(shownPorts_, ports)) {
    if (edit.kind == line::RowEdit::Remove) {
      ::SendMessageW(list, LVM_DELETEITEM, edit.row, 0);
      continue;
    }
    const line::PortChoice& choice = ports[edit.choice];
    std::wstring text = Widen(choice.label());
    LVITEMW row{};
    row.iItem = static_cast<int>(edit.row);
    row.pszText = text.data();
    if (edit.kind == line::RowEdit::Insert) {
      row.mask = LVIF_TEXT | LVIF_PARAM;
      row.lParam = choice.port;
      ::SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&row));
    } else {
      ::SendMessageW(list, LVM_SETITEMTEXTW, edit.row, reinterpret_cast<LPARAM>(&row));
    }
  }
  shownPorts_ = ports;
  for (std::size_t i = 0; i < ports.size(); ++i) {
    const UINT state = INDEXTOSTATEIMAGEMASK(ports[i].chosen ? 2 : 1);
    if (static_cast<UINT>(::SendMessageW(list, LVM_GETITEMSTATE, i, LVIS_STATEIMAGEMASK)) == state) continue;
    LVITEMW row{};
    row.stateMask = LVIS_STATEIMAGEMASK;
    row.state = state;
    ::SendMessageW(list, LVM_SETITEMSTATE, i, reinterpret_cast<LPARAM>(&row));
  }
  fillingPorts_ = false;
  ::SendMessageW(controls_->get("ChkAll"), BM_SETCHECK, core_->allChosen() ? BST_CHECKED : BST_UNCHECKED, 0);
}

void LineForm::showRun() {
  const std::vector<line::Tile>& tiles = core_->tiles();
  bool samePorts = tiles.size() == tiles_.size();
  for (std::size_t i = 0; samePorts && i < tiles.size(); ++i) samePorts = tiles[i].port == tiles_[i]->shown.port;
  if (!samePorts) {
    for (const auto& shown : tiles_) ::DestroyWindow(shown->tile);
    tiles_.clear();
    scrollTop_ = 0;
    for (const line::Tile& tile : tiles) {
      if (tiles_.size() >= static_cast<std::size_t>(line::kMaxTiles)) break;
      auto made = std::make_unique<TileWindows>();
      made->tile = ::CreateWindowExW(0, kLineTileClass, Widen(tile.title()).c_str(),
                                     WS_CHILD | WS_VISIBLE | WS_BORDER | WS_CLIPCHILDREN, 0, 0, 0, 0, tilesWindow_,
                                     reinterpret_cast<HMENU>(static_cast<INT_PTR>(LineTileId(tile.port))),
                                     ::GetModuleHandleW(nullptr), nullptr);
      for (std::size_t part = 0; part < made->parts.size(); ++part) {
        const auto which = static_cast<LineTilePart>(part + 1);
        const bool gauge = which == LineTilePart::Gauge;
        // The last text wraps onto its second line; the others are cut at the tile's edge.
        const DWORD style = gauge ? 0 : SS_NOPREFIX | (which == LineTilePart::LastText ? SS_LEFT : SS_LEFTNOWORDWRAP);
        made->parts[part] = ::CreateWindowExW(0, gauge ? PROGRESS_CLASSW : L"STATIC", L"", WS_CHILD | style, 0, 0, 0,
                                              0, made->tile, reinterpret_cast<HMENU>(static_cast<INT_PTR>(part + 1)),
                                              ::GetModuleHandleW(nullptr), nullptr);
        if (gauge) PaintAsGauge(made->parts[part]);
        if (!gauge) ::ShowWindow(made->parts[part], SW_SHOWNA);
      }
      made->shown.port = tile.port;
      tiles_.push_back(std::move(made));
    }
    placeTiles();
  }
  for (std::size_t i = 0; i < tiles_.size(); ++i) showTile(*tiles_[i], tiles[i]);

  controls_->setText("LblSummary", core_->summary());
  controls_->setText("LblMessage", core_->message());
  // A button that goes grey while it has the focus hands it to the one that takes over.
  HWND focus = ::GetFocus();
  const std::pair<const char*, bool> buttons[] = {
      {"BtnStart", core_->canStart()}, {"BtnStop", core_->canStop()}, {"BtnRepeat", core_->canRepeat()}};
  bool lostFocus = false;
  for (const auto& [name, enabled] : buttons) {
    HWND button = controls_->get(name);
    if ((::IsWindowEnabled(button) != FALSE) == enabled) continue;
    lostFocus = lostFocus || (!enabled && button == focus);
    ::EnableWindow(button, enabled ? TRUE : FALSE);
  }
  if (lostFocus) ::SetFocus(controls_->get(core_->canStop() ? "BtnStop" : "BtnStart"));
}

void LineForm::placeTiles() {
  if (tilesWindow_ == nullptr) return;
  const int dpi = controls_->dpi();
  RECT frame;
  ::GetClientRect(controls_->get("TileArea"), &frame);
  // The tiles' window lies inside the frame's lines, so that tiles scrolled up pass under none.
  const int edge = layout::Scaled(2, dpi);
  const int below = layout::Scaled(8, dpi);  // the top line of a frame without a caption
  const layout::Rect inside{edge, below, std::max(0, static_cast<int>(frame.right) - 2 * edge),
                            std::max(0, static_cast<int>(frame.bottom) - below - edge)};
  ::SetWindowPos(tilesWindow_, nullptr, inside.left, inside.top, inside.width, inside.height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  // The grid over the frame in 96-DPI units, as the table draws it, each tile then scaled.
  const int bar = ::GetSystemMetrics(SM_CXVSCROLL) * layout::kBaseDpi / dpi + 1;
  const line::TileGridPlaces grid =
      line::TileGrid({0, 0, static_cast<int>(frame.right) * layout::kBaseDpi / dpi,
                      static_cast<int>(frame.bottom) * layout::kBaseDpi / dpi},
                     static_cast<int>(tiles_.size()), bar);
  const int content = grid.scrolls ? layout::Scaled(grid.contentHeight, dpi) - inside.top : 0;
  SCROLLINFO scroll{};
  scroll.cbSize = sizeof scroll;
  scroll.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  scrollTop_ = grid.scrolls ? std::clamp(scrollTop_, 0, std::max(0, content - inside.height)) : 0;
  scroll.nMax = std::max(0, content - 1);
  scroll.nPage = grid.scrolls ? static_cast<UINT>(inside.height) : 0;
  scroll.nPos = scrollTop_;
  ::ShowScrollBar(tilesWindow_, SB_VERT, grid.scrolls ? TRUE : FALSE);
  ::SetScrollInfo(tilesWindow_, SB_VERT, &scroll, TRUE);
  for (std::size_t i = 0; i < tiles_.size() && i < grid.tiles.size(); ++i) {
    const layout::Rect r = layout::Scaled(grid.tiles[i], dpi);
    ::SetWindowPos(tiles_[i]->tile, nullptr, r.left - inside.left, r.top - inside.top - scrollTop_, r.width, r.height,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    const line::TileParts parts = line::PartsOfTile(grid.tiles[i]);
    const int pixels = line::TileFontPixels(grid.tiles[i]);
    const layout::Rect places[] = {parts.title, parts.state, parts.gauge, parts.blocks, parts.lastText, parts.details};
    for (std::size_t part = 0; part < tiles_[i]->parts.size(); ++part) {
      const layout::Rect p = layout::Scaled(places[part], dpi);
      HWND made = tiles_[i]->parts[part];
      ::SetWindowPos(made, nullptr, p.left, p.top, p.width, p.height, SWP_NOZORDER | SWP_NOACTIVATE);
      // The port and its state in bold: what an operator looks for first.
      const auto which = static_cast<LineTilePart>(part + 1);
      const bool bold = which == LineTilePart::Title || which == LineTilePart::State;
      ::SendMessageW(made, WM_SETFONT, reinterpret_cast<WPARAM>(controls_->font(pixels, bold)), TRUE);
    }
  }
  ::InvalidateRect(tilesWindow_, nullptr, TRUE);
}

void LineForm::scrollTiles(UINT message, WPARAM wParam) {
  SCROLLINFO scroll{};
  scroll.cbSize = sizeof scroll;
  scroll.fMask = SIF_ALL;
  if (!::GetScrollInfo(tilesWindow_, SB_VERT, &scroll)) return;
  const int step = layout::Scaled(40, controls_->dpi());
  const int page = static_cast<int>(scroll.nPage);
  int top = scroll.nPos;
  if (message == WM_MOUSEWHEEL) {
    top -= GET_WHEEL_DELTA_WPARAM(wParam) * step / WHEEL_DELTA;
  } else {
    switch (LOWORD(wParam)) {
      case SB_LINEUP: top -= step; break;
      case SB_LINEDOWN: top += step; break;
      case SB_PAGEUP: top -= page; break;
      case SB_PAGEDOWN: top += page; break;
      case SB_THUMBTRACK:
      case SB_THUMBPOSITION: top = scroll.nTrackPos; break;
      case SB_TOP: top = 0; break;
      case SB_BOTTOM: top = scroll.nMax; break;
      default: return;
    }
  }
  scrollTilesTo(top);
}

void LineForm::scrollTilesTo(int top) {
  SCROLLINFO scroll{};
  scroll.cbSize = sizeof scroll;
  scroll.fMask = SIF_RANGE | SIF_PAGE;
  if (!::GetScrollInfo(tilesWindow_, SB_VERT, &scroll) || scroll.nPage == 0) return;
  top = std::clamp(top, 0, std::max(0, scroll.nMax + 1 - static_cast<int>(scroll.nPage)));
  if (top == scrollTop_) return;
  ::ScrollWindowEx(tilesWindow_, 0, scrollTop_ - top, nullptr, nullptr, nullptr, nullptr,
                   SW_SCROLLCHILDREN | SW_INVALIDATE | SW_ERASE);
  scrollTop_ = top;
  ::SetScrollPos(tilesWindow_, SB_VERT, top, TRUE);
}

LRESULT CALLBACK LineForm::TilesProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* form = reinterpret_cast<LineForm*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (form != nullptr && (message == WM_VSCROLL || message == WM_MOUSEWHEEL)) {
    form->scrollTiles(message, wParam);
    return 0;
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}

void LineForm::fitToWorkArea() {
  const int dpi = controls_->dpi();
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  RECT work{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
  if (::GetMonitorInfoW(::MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &monitor)) work = monitor.rcWork;
  const SIZE frame = OuterSize(kStyle, kExStyle, 0, 0, dpi);
  const line::Size client =
      line::StartClientSize({work.right - work.left, work.bottom - work.top}, {frame.cx, frame.cy}, dpi);
  const SIZE outer = OuterSize(kStyle, kExStyle, client.width, client.height, dpi);
  ::SetWindowPos(window_, nullptr, work.left, work.top, outer.cx, outer.cy, SWP_NOZORDER | SWP_NOACTIVATE);
  layOut();
}

void LineForm::layOut() {
  RECT client;
  ::GetClientRect(window_, &client);
  const int dpi = controls_->dpi();
  for (const layout::ControlLayout& control : Table().controls) {
    if (!line::Stretches(control.name)) continue;
    const layout::Rect r = line::StretchedPlace(control.name, {client.right, client.bottom}, dpi);
    ::SetWindowPos(controls_->get(control.name), nullptr, r.left, r.top, r.width, r.height, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  placeTiles();
  ::InvalidateRect(controls_->get("TileArea"), nullptr, TRUE);
  ::InvalidateRect(controls_->get("LblSummary"), nullptr, TRUE);
}

void LineForm::showTile(TileWindows& shown, const line::Tile& tile) {
  const bool all = !shown.shownOnce;
  if (!all && shown.shown == tile) return;
  SetTextIfChanged(shown.part(LineTilePart::Title), tile.heading());
  SetTextIfChanged(shown.part(LineTilePart::State), tile.stateLine());
  SetTextIfChanged(shown.part(LineTilePart::Blocks), tile.blocks);
  SetTextIfChanged(shown.part(LineTilePart::LastText), tile.lastText);
  SetTextIfChanged(shown.part(LineTilePart::Details), tile.details);
  HWND gauge = shown.part(LineTilePart::Gauge);
  if (all || tile.percent != shown.shown.percent) {
    ::SendMessageW(gauge, PBM_SETPOS, static_cast<WPARAM>(tile.percent), 0);
    ::InvalidateRect(gauge, nullptr, FALSE);
  }
  if (all || tile.gauge != shown.shown.gauge) ::ShowWindow(gauge, tile.gauge ? SW_SHOWNA : SW_HIDE);
  if (all || tile.state != shown.shown.state) {
    ::SetWindowLongPtrW(shown.tile, GWLP_USERDATA, static_cast<LONG_PTR>(ColorOf(tile.colour())));
    ::RedrawWindow(shown.tile, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  }
  shown.shown = tile;
  shown.shownOnce = true;
}

void LineForm::browse() {
  std::string patterns;
  for (const std::string& pattern : LineWindowCore::FilePatterns()) patterns += (patterns.empty() ? "" : ";") + pattern;
  // Pairs of a name and its patterns, each ended by a null; the last by two.
  std::wstring filter = Widen(LineWindowCore::FileTypesName() + " (" + patterns + ")");
  filter += L'\0';
  filter += Widen(patterns);
  filter += L'\0';
  std::wstring chosen(32768, L'\0');
  const std::wstring folder = Widen(core_->fileFolder());
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = window_;
  dialog.lpstrFilter = filter.c_str();
  dialog.lpstrFile = chosen.data();
  dialog.nMaxFile = static_cast<DWORD>(chosen.size());
  dialog.lpstrInitialDir = folder.c_str();
  dialog.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
  if (!::GetOpenFileNameW(&dialog)) return;
  chosen.resize(chosen.find(L'\0'));
  core_->setFile(Narrow(chosen));
  controls_->setText("EdtFile", core_->file());
}

bool LineForm::applyRange() {
  const bool taken = core_->setRange(controls_->text("EdtRange"));
  if (taken) showChoices();
  setMessage(core_->message());
  return taken;
}

void LineForm::applyFile() {
  const std::string text = controls_->text("EdtFile");
  if (text != core_->file()) core_->setFile(text);
}

void LineForm::applyReportsFolder() {
  const std::string text = controls_->text("EdtReportsDir");
  if (text == core_->reportsFolder()) return;
  core_->setReportsFolder(text);
  // An emptied box shows the default again.
  controls_->setText("EdtReportsDir", core_->reportsFolder());
}

// The system's folder picker (IFileOpenDialog picking folders, as Explorer's own), opening at
// the reports folder when it is there.
void LineForm::browseReportsFolder() {
  applyReportsFolder();
  IFileOpenDialog* dialog = nullptr;
  if (FAILED(::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog)))) {
    setMessage("The folder picker cannot be opened: type the folder into the box.");
    return;
  }
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
  dialog->SetTitle(L"Reports folder");
  IShellItem* start = nullptr;
  if (SUCCEEDED(::SHCreateItemFromParsingName(Widen(core_->reportsFolder()).c_str(), nullptr, IID_PPV_ARGS(&start)))) {
    dialog->SetFolder(start);
    start->Release();
  }
  std::wstring chosen;
  IShellItem* item = nullptr;
  if (SUCCEEDED(dialog->Show(window_)) && SUCCEEDED(dialog->GetResult(&item))) {
    PWSTR path = nullptr;
    if (SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
      chosen = path;
      ::CoTaskMemFree(path);
    }
    item->Release();
  }
  dialog->Release();
  if (chosen.empty()) return;
  core_->setReportsFolder(Narrow(chosen));
  controls_->setText("EdtReportsDir", core_->reportsFolder());
}

void LineForm::start() {
  // What the operator typed and has not yet left counts.
  applyFile();
  applyReportsFolder();
  if (!applyRange()) return;
  core_->start();
  showRun();
}

void LineForm::openReportsFolder() {
  applyReportsFolder();
  core_->openReportsFolder([this](const std::string& folder) {
    // ShellExecuteW's values above 32 mean it was opened.
    return reinterpret_cast<INT_PTR>(
               ::ShellExecuteW(window_, L"open", Widen(folder).c_str(), nullptr, nullptr, SW_SHOWNORMAL)) > 32;
  });
  setMessage(core_->message());
}

void LineForm::setMessage(const std::string& text) { controls_->setText("LblMessage", text); }

bool LineForm::mayClose() {
  if (asking_) return false;  // a second Alt+F4 while the question waits
  core_->poll();              // a port that ended since the last tick is not asked about
  if (core_->running()) {
    asking_ = true;
    const int answer = ::MessageBoxW(window_, Widen(line::StillUploadingQuestion(core_->portsRunning())).c_str(),
                                     Widen(line::kLineWindowTitle).c_str(), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
    asking_ = false;
    // The run may have ended while the question waited (its report written); then it closes.
    if (answer != IDYES && core_->running()) return false;
  }
  core_->finish();
  showRun();
  return true;
}

void LineForm::command(int id, int code) {
  const std::string_view name = controls_->nameOf(id);
  if (code == CBN_SELCHANGE) {
    const auto index = ::SendMessageW(controls_->get(name), CB_GETCURSEL, 0, 0);
    if (index < 0) return;
    if (name == "CmbType") core_->setType(static_cast<int>(index));
    if (name == "CmbBaud") core_->setBaud(std::stoi(layout::Find(Table(), name).items[static_cast<std::size_t>(index)]));
    if (name == "CmbGiveUp") core_->setGiveUpMinutes(LineWindowCore::GiveUpChoices().at(static_cast<std::size_t>(index)));
    if (name == "CmbGap") core_->setGap(LineWindowCore::Gaps().at(static_cast<std::size_t>(index)));
    if (name == "CmbPacing") {
      core_->setPacing(static_cast<int>(index));
      // The gap is for one pacing only.
      ::EnableWindow(controls_->get("CmbGap"), core_->canSetGap() ? TRUE : FALSE);
    }
    return;
  }
  if (code == EN_KILLFOCUS) {
    if (name == "EdtRange") applyRange();
    if (name == "EdtFile") applyFile();
    if (name == "EdtReportsDir") applyReportsFolder();
    return;
  }
  if (code != BN_CLICKED) return;
  if (name == "BtnFile") browse();
  if (name == "BtnReportsDir") browseReportsFolder();
  if (name == "ChkCapture") core_->setCapture(Checked(controls_->get(name)));
  if (name == "ChkAll") {
    core_->chooseAll(Checked(controls_->get(name)));
    showChoices();
  }
  if (name == "BtnStart") start();
  if (name == "BtnStop") {
    core_->stop();
    showRun();
  }
  if (name == "BtnRepeat") {
    core_->repeatFailed();
    showRun();
  }
  if (name == "BtnReports") openReportsFolder();
}

void LineForm::notify(const NMHDR& header) {
  if (fillingPorts_ || header.hwndFrom != controls_->get("LstPorts") || header.code != LVN_ITEMCHANGED) return;
  const auto& change = reinterpret_cast<const NMLISTVIEW&>(header);
  const UINT was = change.uOldState & LVIS_STATEIMAGEMASK;
  const UINT now = change.uNewState & LVIS_STATEIMAGEMASK;
  // A row's check box: state image 1 unchecked, 2 checked (0 before the row has one).
  if (!(change.uChanged & LVIF_STATE) || was == now || was == 0) return;
  core_->choose(static_cast<int>(change.lParam), now == INDEXTOSTATEIMAGEMASK(2));
  ::PostMessageW(window_, kShowChoicesMessage, 0, 0);
}

void LineForm::dpiChanged(int dpi, const RECT& suggested) {
  controls_->setDpi(dpi);
  // Where and as large as the system suggests: the size the operator gave it, at the new DPI.
  ::SetWindowPos(window_, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
  layOut();
}

LRESULT LineForm::handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      if (lParam != 0 && controls_) command(LOWORD(wParam), HIWORD(wParam));
      return 0;
    case WM_NOTIFY:
      if (controls_) notify(*reinterpret_cast<const NMHDR*>(lParam));
      return 0;
    case WM_CTLCOLORSTATIC: return LabelColourMessage(controls_.get(), window_, wParam, lParam);
    case DM_GETDEFID:
      // Enter presses Start, as the table's default button.
      return MAKELRESULT(controls_ ? controls_->id("BtnStart") : 0, DC_HASDEFID);
    case WM_TIMER:
      // The range box is left alone: the operator may be typing in it, and a port coming or
      // going changes no choice.
      if (wParam == kPollTimer && controls_ && core_->poll()) {
        showPorts();
        showRun();
      }
      return 0;
    case kShowChoicesMessage:
      if (controls_) showChoices();
      return 0;
    case WM_DPICHANGED:
      if (controls_) dpiChanged(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
      return 0;
    case WM_SIZE:
      if (controls_ && wParam != SIZE_MINIMIZED) layOut();
      return 0;
    case WM_GETMINMAXINFO: {
      // Smaller than this, the left column would be cut.
      const int dpi = controls_ ? controls_->dpi() : WindowDpi(window_);
      const line::Size least = line::MinimumClientSize(dpi);
      const SIZE outer = OuterSize(kStyle, kExStyle, least.width, least.height, dpi);
      reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = {outer.cx, outer.cy};
      return 0;
    }
    case WM_CLOSE:
      if (!controls_ || !mayClose()) return 0;
      ::KillTimer(window_, kPollTimer);
      ::ShowWindow(window_, SW_HIDE);
      ::PostQuitMessage(0);
      return 0;
    case WM_QUERYENDSESSION:
      // The session may end; the ports are stopped when it does (WM_ENDSESSION), not while it
      // could still be cancelled.
      return TRUE;
    case WM_ENDSESSION:
      // The process may be ended as soon as this returns: the report is written before.
      if (wParam != FALSE && controls_) {
        ::KillTimer(window_, kPollTimer);
        core_->finish();
        showRun();
        ::PostQuitMessage(0);
      }
      return 0;
    case WM_DESTROY:
      // Destroyed by another hand than ours (~LineForm unhooks the window first): the program
      // ends as on Close after Stop.
      ::KillTimer(window_, kPollTimer);
      core_->finish();
      ::PostQuitMessage(0);
      return 0;
    case WM_NCDESTROY: {
      HWND gone = std::exchange(window_, nullptr);
      return ::DefWindowProcW(gone, message, wParam, lParam);
    }
    default: break;
  }
  return ::DefWindowProcW(window_, message, wParam, lParam);
}

}  // namespace qrv::ui
