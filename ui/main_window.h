#pragma once
#include "main_view.h"

#include <QWidget>

#include <memory>

namespace tolvin {

class MainWindow : public QWidget {
    Q_OBJECT
public:
    explicit MainWindow(Environment env, QWidget* parent = nullptr);
    ~MainWindow() override;

    MainContext& context() { return m_ctx; }

private:
    MainContext m_ctx;
};

}  // namespace tolvin
