#include "main_window.h"

namespace tolvin {

MainWindow::MainWindow(Environment env, QWidget* parent) : QWidget(parent) {
    m_ctx.env = std::move(env);
    setWindowTitle(QStringLiteral("TOLVIN"));
}

MainWindow::~MainWindow() = default;

}  // namespace tolvin
