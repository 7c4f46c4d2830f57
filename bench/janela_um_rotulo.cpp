// The least text a window can show, for the start-up benchmark: the bare window's QWidget, the
// program's size, with one QLabel in the default font, shown and nothing else. Beside the bare
// window it shows what the first word on screen costs any Qt program: fontconfig's set-up, Qt's
// font list, one font engine, and the accessibility bridge that the label's text brings up
// before the window is mapped. Built with the same flags as the program.

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char* argv[]) {
  QApplication aplicacao(argc, argv);
  QWidget janela;
  janela.resize(820, 220);
  auto* pilha = new QVBoxLayout(&janela);
  pilha->addWidget(new QLabel(QStringLiteral("LirovaDek Sync"), &janela));
  janela.show();
  return aplicacao.exec();
}
