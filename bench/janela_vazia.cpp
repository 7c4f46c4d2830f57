// The baseline of the start-up benchmark: a bare Qt Widgets window, the program's size, shown
// and nothing else. Built with the same flags as the program.

#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[]) {
  QApplication aplicacao(argc, argv);
  QWidget janela;
  janela.resize(820, 220);
  janela.show();
  return aplicacao.exec();
}
