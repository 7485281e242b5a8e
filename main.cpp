#include "fonts.h"
#include "main_window.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    tolvin::useTraditionalChinese(app);
    tolvin::MainWindow window(tolvin::Environment::system());
    window.show();
    return app.exec();
}
