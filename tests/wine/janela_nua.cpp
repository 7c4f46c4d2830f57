// A bare Qt window, nothing of the program: what closing any Qt window costs under Wine, to set
// beside the program's own close (scripts/testar_windows.sh).
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget janela;
  janela.setWindowTitle(QStringLiteral("janela nua"));
  janela.setFixedSize(820, 220);
  janela.show();
  return app.exec();
}
