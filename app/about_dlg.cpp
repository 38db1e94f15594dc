#include "app/about_dlg.h"

#include "app/resource.h"
#include "ui/application.h"

CAboutDlg::CAboutDlg() : ui::Dialog(IDD_ABOUTBOX, nullptr) {
  // The box shares the program's icon in its title bar.
  if (ui::Application* app = ui::Application::Current()) setWindowIcon(app->LoadIcon(IDR_MAINFRAME));
}

CAboutDlg::~CAboutDlg() = default;

void CAboutDlg::DoDataExchange(ui::DataExchange* dx) { ui::Dialog::DoDataExchange(dx); }

std::span<const ui::CommandEntry> CAboutDlg::GetCommandTable() const { return {}; }
