#include <QApplication>
#include <QMainWindow>
#include <cstdio>

int main(int argc, char** argv) {
  try {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Mobris");
    QApplication::setApplicationVersion("1.0.0");
    QMainWindow window;
    window.setWindowTitle("Mobris");
    window.resize(1440, 900);
    window.setMinimumSize(1100, 680);
    window.setStyleSheet("QMainWindow { background: #17181D; }");
    window.show();
    return app.exec();
  } catch (...) {
    std::fputs("erro ao iniciar o Mobris\n", stderr);
    return 1;
  }
}
