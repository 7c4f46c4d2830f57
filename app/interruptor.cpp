#include "app/interruptor.h"

#include <algorithm>

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>

namespace {

// Geometry of the painted part, in device-independent pixels.
constexpr int largura_trilho = 36;
constexpr int altura_trilho = 18;
constexpr int folga_botao = 2;      // gap between the knob and the track's edge
constexpr int espaco_texto = 8;     // between the track and the text
constexpr int margem = 3;           // room around everything for the focus ring

// Off-state colours for a light window: a slate grey track, a white knob with a faint rim.
const QColor cor_desligado{0xCB, 0xD5, 0xE1};
const QColor cor_botao{0xFF, 0xFF, 0xFF};
const QColor cor_borda_botao{0x94, 0xA3, 0xB8};

constexpr qreal opacidade_desabilitado = 0.45;

// The text is laid out like a button's: in "&Ligar" the L is the shortcut, underlined where
// the platform's style underlines shortcuts.
constexpr int flags_texto = Qt::TextShowMnemonic;

}  // namespace

Interruptor::Interruptor(const QString& texto, QWidget* pai) : QAbstractButton(pai) {
  setCheckable(true);
  setChecked(false);
  setText(texto);
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void Interruptor::definir_cor_ligado(const QColor& cor) {
  if (cor == cor_ligado_) return;
  cor_ligado_ = cor;
  if (isChecked()) update();
}

QColor Interruptor::cor_trilho() const { return isChecked() ? cor_ligado_ : cor_desligado; }

QSize Interruptor::sizeHint() const {
  const QFontMetrics fm(font());
  int largura = margem + largura_trilho + margem;
  int altura_texto = 0;
  if (!text().isEmpty()) {
    const QSize tamanho_texto = fm.size(flags_texto, text());
    largura += espaco_texto + tamanho_texto.width();
    altura_texto = tamanho_texto.height();
  }
  const int altura = std::max({altura_trilho, altura_texto, fm.height()}) + 2 * margem;
  return {largura, altura};
}

QSize Interruptor::minimumSizeHint() const { return sizeHint(); }

bool Interruptor::hitButton(const QPoint& pos) const {
  // The text is part of the control, as with a check box: clicking it flips the switch.
  return rect().contains(pos);
}

void Interruptor::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (!isEnabled()) p.setOpacity(opacidade_desabilitado);

  const QRectF trilho(margem, (height() - altura_trilho) / 2, largura_trilho, altura_trilho);
  const qreal raio_trilho = altura_trilho / 2.0;

  if (hasFocus()) {
    // A ring just outside the track, in the palette's highlight colour.
    QPen anel(palette().color(QPalette::Highlight), 2);
    p.setPen(anel);
    p.setBrush(Qt::NoBrush);
    const QRectF r = trilho.adjusted(-2, -2, 2, 2);
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
  }

  p.setPen(Qt::NoPen);
  p.setBrush(cor_trilho());
  p.drawRoundedRect(trilho, raio_trilho, raio_trilho);

  const qreal diametro = altura_trilho - 2 * folga_botao;
  const qreal x_botao = isChecked() ? trilho.right() - folga_botao - diametro
                                    : trilho.left() + folga_botao;
  const QRectF botao(x_botao, trilho.top() + folga_botao, diametro, diametro);
  // The rim sits inside the knob so the track around it keeps its exact colour.
  p.setBrush(cor_borda_botao);
  p.drawEllipse(botao);
  p.setBrush(cor_botao);
  p.drawEllipse(botao.adjusted(0.75, 0.75, -0.75, -0.75));

  if (!text().isEmpty()) {
    const int x_texto = margem + largura_trilho + espaco_texto;
    const QRect area_texto(x_texto, 0, std::max(0, width() - x_texto - margem), height());
    const QString visivel =
        fontMetrics().elidedText(text(), Qt::ElideRight, area_texto.width(), flags_texto);
    int alinhamento = Qt::AlignLeft | Qt::AlignVCenter | flags_texto;
    if (!style()->styleHint(QStyle::SH_UnderlineShortcut, nullptr, this))
      alinhamento |= Qt::TextHideMnemonic;
    p.setPen(palette().color(QPalette::WindowText));
    p.setFont(font());
    p.drawText(area_texto, alinhamento, visivel);
  }
}
