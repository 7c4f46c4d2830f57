#!/usr/bin/python3
"""The link lirovadek-link finds, against the one html5lib's parser gives, on generated pages.

    /usr/bin/python3 tests/diferencial/diferencial.py LIROVADEK_LINK [--paginas N] [--semente S]
    /usr/bin/python3 tests/diferencial/diferencial.py --oraculo FILE [--charset NAME]

The reference answer: html5lib's HTMLParser reads the page, its tree construction switching the
tokenizer's states as the standard says (RCDATA, RAWTEXT, script data, PLAINTEXT, CDATA only in
foreign content), and the tokens are looked at in the order the tokenizer yields them: the first
"a" start tag whose href (html5lib keeps the first of duplicate attributes) qualifies by the
program's rule. The tokenizer alone would not do: without the tree it reads <title> or <style>
contents as markup. The parser is asked with scripting disabled (its default), like the program.

The encoding: html5lib's own choice (byte order mark, then the header's label, then its <meta>
prescan of 1024 bytes, else UTF-8), made certain so that a later <meta> does not restart the
parse (the program, like the standard's prescan, looks only at the first 1024 bytes). Byte order
marks are the Encoding Standard's three, applied here: html5lib also takes FF FE 00 00 for UTF-32,
which the standard does not know (for it that is UTF-16LE and a NUL). The bytes
are decoded here with Python's codecs, as html5lib would, except for windows-1252: the Encoding
Standard's index maps 0x81, 0x8D, 0x8F, 0x90 and 0x9D to the code points of the same value,
where Python's cp1252 (html5lib's codec) has no mapping and gives U+FFFD.

Where html5lib departs from the current standard, the generator stays away and the program
follows the standard (named cases in tests/teste_leitor_links.cpp):
- an end tag "p" or "br" in foreign content pops to HTML content (html5lib predates the rule):
  the pages have no </p> (an unterminated CDATA section could leave foreign content open);
- "<meta/charset=...>": the prescan takes "/" after "<meta" as it takes a space (html5lib only
  takes a space): the pages' <meta> have a space;
- FF FE 00 00 is UTF-16LE and a NUL, not UTF-32 (handled here, see resposta()).
Where the program's model of tree construction is simpler than the standard (see "The link
finder" in docs/desenvolvimento.md), the generator keeps to what the model covers: no "select",
"frameset" or "template"; in foreign content only end tags of the foreign elements open, and
tags whose attributes cannot end them early (which would leave other end tags as markup);
inside an integration point, of HTML elements only raw-text ones (closed again) and svg/math;
breakout tags only where they leave foreign content altogether.
Every page is read whole, in random pieces and, one in ten, byte by byte.
"""
import argparse
import concurrent.futures
import os
import random
import subprocess
import sys
import tempfile
import types

import html5lib
from html5lib import _inputstream, _tokenizer, html5parser
from html5lib.constants import tokenTypes

INICIO = tokenTypes["StartTag"]
MINUSCULAS = str.maketrans("ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz")


def qualifica(href):
    """regras::href_qualifica: ASCII white space dropped at both ends, ASCII lower case, ".mp3"."""
    return ".mp3" in href.strip(" \t\n\r\f").translate(MINUSCULAS)


class Achou(Exception):
    def __init__(self, href):
        super().__init__(href)
        self.href = href


class Tokenizador(_tokenizer.HTMLTokenizer):
    """html5lib's tokenizer, looking at each start tag as the parser takes it."""

    def __iter__(self):
        for token in super().__iter__():
            if token["type"] == INICIO and token["name"] == "a":
                href = token["data"].get("href")
                if href is not None and qualifica(href):
                    raise Achou(href)
            yield token


# html5parser creates its tokenizer as _tokenizer.HTMLTokenizer(...); the module itself stays as
# it is (its class refers to itself by that name).
html5parser._tokenizer = types.SimpleNamespace(HTMLTokenizer=Tokenizador)

CP1252_INDEFINIDOS = {0x81, 0x8D, 0x8F, 0x90, 0x9D}


def decodificar(pagina, nome):
    if nome == "windows-1252":
        return "".join(chr(b) if b in CP1252_INDEFINIDOS else bytes([b]).decode("cp1252") for b in pagina)
    return pagina.decode({"utf-8": "utf-8", "utf-16le": "utf-16-le", "utf-16be": "utf-16-be",
                          "iso-8859-2": "iso8859-2", "iso-8859-15": "iso8859-15"}[nome], "replace")


def resposta(pagina, charset=None):
    """The first qualifying href of the page (bytes), or None."""
    for marca, nome in ((b"\xef\xbb\xbf", "utf-8"), (b"\xff\xfe", "utf-16le"), (b"\xfe\xff", "utf-16be")):
        if pagina.startswith(marca):
            pagina = pagina[len(marca):]
            break
    else:
        fluxo = _inputstream.HTMLBinaryInputStream(pagina, transport_encoding=charset or None,
                                                   default_encoding="utf-8", useChardet=False)
        nome = fluxo.charEncoding[0].name
    texto = decodificar(pagina, nome)
    try:
        html5parser.HTMLParser().parse(texto)
    except Achou as achou:
        return achou.href
    return None


# ---- the pages ---------------------------------------------------------------------------

ESPACOS = [" ", "\t", "\n", "\r", "\r\n", "\f", "  "]
REFERENCIAS = ["&amp;", "&AMP;", "&amp", "&AMP", "&period;", "&not", "&not;", "&notin;", "&noti", "&notit",
               "&#46;", "&#x2E;", "&#X2e", "&#0;", "&#128;", "&#x80;", "&#150;", "&#159;", "&#xD800;",
               "&#1114112;", "&#99999999999;", "&#", "&#x;", "&#;", "&bogus;", "&lt=", "&lt", "&ampx",
               "&amp=", "&", "&&", "&eacute", "&eacute;", "&Eacute;", "&CounterClockwiseContourIntegral;",
               "&nGt;", "&fjlig;", "&copy", "&copyx", "&#x1F600;", "&#13;", "&#x0d;", "&#9;", "&quot;", "&apos;"]
BYTES_ESTRANHOS = ["\x00", "\xc3\xa9", "\xe9", "\xe2\x82", "\xff", "\xed\xa0\x80", "\xf0\x9f\x98\x80", "\x80",
                   "\x81", "\x9d", "\xa4", "\xbe"]


def sorteio_href(r):
    partes = []
    for _ in range(r.randint(1, 5)):
        k = r.random()
        if k < 0.3:
            partes.append(r.choice(["/audio/ep", "/x", "a", "programa", " ", "?a=1", "/voz", "\t", "x y"]))
        elif k < 0.5:
            partes.append(r.choice([".mp3", ".MP3", ".Mp3", ".html", ".mp", "3", "mp3"]))
        elif k < 0.8:
            partes.append(r.choice(REFERENCIAS))
        else:
            partes.append(r.choice(BYTES_ESTRANHOS))
    if r.random() < 0.4:
        partes.insert(r.randint(0, len(partes)), ".mp3")
    return "".join(partes)


def sorteio_valor(r, aspas, valor):
    if aspas == '"':
        return '"' + valor.replace('"', "'") + '"'
    if aspas == "'":
        return "'" + valor.replace("'", '"') + "'"
    # unquoted: no white space, no '>'; quotes, '<', '=' and '`' are kept (parse errors only)
    for c in " \t\n\r\f>":
        valor = valor.replace(c, "")
    return valor or "x"


def sorteio_atributos(r, e_a, estrangeiro=False):
    itens = []
    for _ in range(r.randint(0, 4)):
        k = r.random()
        if e_a and k < 0.5:
            nome = r.choice(["href", "HREF", "hReF", "href", "href"])
            valor = sorteio_href(r)
        elif k < 0.6:
            nome = r.choice(["title", "class", "data-x", "\"x", "'y", "<z", "=w", "a\x00b", "x/"])
            valor = r.choice(["1 > 0", "t.mp3", "a'b", 'a"b', "</a>", "<a href=z.mp3>", "&amp;.mp3", "x"])
        else:
            nome = r.choice(["color", "face", "size", "encoding", "id"])
            valor = r.choice(["red", "text/html", "TEXT/HTML", "application/xhtml+xml", "x"])
        if estrangeiro:
            # In foreign content a tag that ends earlier than it seems to ("x/=", values run
            # together) leaves the rest as markup, maybe an end tag the model does not follow
            # (see the top): plain names, quoted values, always a separator.
            nome = nome if nome.isalpha() or nome == "data-x" else "id"
            itens.append(r.choice(ESPACOS) + nome + "=" + sorteio_valor(r, r.choice(['"', "'"]), valor))
            continue
        sep = r.choice(ESPACOS + ["/", " / ", ""]) if itens else r.choice(ESPACOS)
        if r.random() < 0.15:
            itens.append(sep + nome)  # no value
        else:
            igual = r.choice(["=", " = ", "=", "\t=\n"])
            itens.append(sep + nome + igual + sorteio_valor(r, r.choice(['"', "'", ""]), valor))
    return "".join(itens)


def tag(r, nome, e_a=False, estrangeiro=False, aberta=False):
    fecha = r.choice([">", ">", ">", " >", "\n>", " / >"] + ([] if aberta else ["/>"]))
    return "<" + nome + sorteio_atributos(r, e_a, estrangeiro) + fecha


def link(r):
    return tag(r, r.choice(["a", "a", "A"]), e_a=True)


COMENTARIOS = ["<!-->", "<!--->", "<!---->", "<!-- x -->", "<!-- a -- b -->", "<!--x--!>", "<!--x--!->-->",
               "<!--<a href=c.mp3>-->", "<!-- <!-- -->", "<!--->-->", "<!-- --- -->", "<!x>", "<?php echo 1 ?>",
               "<![CDATA[ <a href=d.mp3> ]]>", "</>", "</ x>", "</3>", "<!DOCTYPE html>",
               "<!doctype html PUBLIC \"-//W3C//DTD x\" \"y>z\">", "<!DOCTYPE", "<!doc", "<!-", "<!", "<", "</",
               "<3", "< a href=e.mp3>", "<a<a href=f.mp3>", "<p\"><a href=\"/g.mp3\">", "<!--\"-->",
               "<a\x00 href=h.mp3>", "</a href=i.mp3>", "<?x>"]

BRUTOS = ["title", "textarea", "style", "xmp", "iframe", "noembed", "noframes", "script", "TITLE", "Style"]
CONTEUDO_BRUTO = ["<a href=r.mp3>", "</styl", "</style ", "</xmp", "<!--", "-->", "<script>", "</script", "</scriptx>",
                  "<!--<script>", "</script>", "-->", "--", "<", "</", "</titlex>", "x", "<!-- <a href=s.mp3> -->",
                  "</textarea", "</iframe", "</noembed", "</noframes", "</title", "\x00"]


def bruto(r, nome):
    corpo = "".join(r.choice(CONTEUDO_BRUTO + [link(r)]) for _ in range(r.randint(0, 6)))
    fim = r.choice(["</" + nome + ">", "</" + nome.upper() + ">", "</" + nome + " x='>'>", "</" + nome + "/>",
                    "</" + nome + "\n>", ""])
    return tag(r, nome) + corpo + fim


def estrangeiro(r, profundidade=0, espaco=None):
    """An <svg> or <math> subtree, within what the program's model covers. Inside foreign content
    (espaco given) the root is an element of that namespace whatever its name."""
    raiz = r.choice(["svg", "math", "SVG"])
    svg = espaco == "svg" if espaco else raiz.lower() == "svg"
    if r.random() < 0.1:
        return "<" + raiz + "/>"
    partes = [tag(r, raiz, estrangeiro=True, aberta=True)]
    for _ in range(r.randint(0, 6)):
        k = r.random()
        if k < 0.15:
            partes.append(tag(r, r.choice(["a", "A"]), e_a=True, estrangeiro=True))
        elif k < 0.3:
            nome = r.choice(["style", "script", "title", "textarea", "xmp", "plaintext", "noembed"])
            # (an SVG title is an integration point: only text inside, see below)
            # (and <b> breaks out: only at the top, not to leave it inside an integration point)
            dentro = r.choice(["x", ""] if svg and nome == "title" else
                              ["<a href=u.mp3>", "x", "<b>" if profundidade == 0 else "<g>", ""])
            partes.append("<" + nome + ">" + dentro + "</" + nome + ">")
        elif k < 0.4:
            partes.append(r.choice(["<![CDATA[<a href=c.mp3>]]>", "<![CDATA[x]]]>", "<![CDATA[ ]>", "<![cdata[x]]>"]))
        elif k < 0.55:
            # an integration point, with raw text (or more foreign content) inside
            ip = r.choice(["foreignObject", "desc", "title"] if svg else
                          ["mi", "mtext", "annotation-xml encoding=\"text/html\"", "annotation-xml", "mo"])
            texto_mathml = ip in ("mi", "mtext", "mo")
            # No <a> here: it would be an HTML element, and with a page-level <a> still open the
            # standard's adoption agency would rearrange the elements around the <svg>.
            dentro = r.choice([bruto(r, r.choice(BRUTOS)), "x",
                               estrangeiro(r, profundidade + 1) if profundidade < 2 else "",
                               "<![CDATA[<a href=k.mp3>]]>", "<mglyph>" if texto_mathml else "<svg/>"])
            partes.append("<" + ip + ">" + dentro + "</" + ip.split()[0] + ">")
        elif k < 0.62 and profundidade == 0:
            # Back to HTML content (and nothing left open inside an integration point).
            partes.append(r.choice(["<p>", "<b>", "<div>", "<font color=red>", "<br>", "<table>"]))
            partes.append(bruto(r, r.choice(BRUTOS)))
            break
        elif k < 0.7:
            partes.append(r.choice(["<font>", "<g>", "<a>", "<g/>", "<rect/>"]))
        elif k < 0.8 and profundidade < 2:
            partes.append(estrangeiro(r, profundidade + 1, "svg" if svg else "math"))
        else:
            partes.append(r.choice(["x", " ", "<!-- c -->", "&amp;"]))
    # Always closed: after an <svg> left open, a page-level </p> would meet the rule html5lib
    # predates (see the top).
    partes.append("</" + raiz + ">")
    return "".join(partes)


def pagina(r):
    """A page (bytes) and the header's charset label (or None)."""
    partes = []
    charset = None
    codificacao = "utf-8"
    k = r.random()
    if k < 0.15:
        charset = r.choice(["utf-8", "latin1", "iso-8859-1", "us-ascii", "windows-1252", "iso-8859-15", "l2",
                            "x-nada", " UTF-8 ", "ISO-8859-1", "utf8"])
    elif k < 0.3:
        rotulo = r.choice(["utf-8", "latin1", "iso-8859-1", "us-ascii", "iso-8859-15", "iso-8859-2", "x-nada",
                           "utf-16", "UTF-16LE"])
        partes.append(r.choice(["<meta charset=\"%s\">", "<meta charset=%s>", "<META CHARSET='%s'>",
                                "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=%s\">",
                                "<meta content=\"text/html; charset=%s\">"]) % rotulo)
    if r.random() < 0.3:
        partes.insert(0, r.choice(["<!DOCTYPE html>", "<html>", "<html><head>", "<!-- x -->", "<p>texto</p>"]))
    for _ in range(r.randint(1, 14)):
        k = r.random()
        if k < 0.25:
            partes.append(link(r))
        elif k < 0.4:
            partes.append(r.choice(COMENTARIOS))
        elif k < 0.55:
            partes.append(bruto(r, r.choice(BRUTOS)))
        elif k < 0.65:
            partes.append(estrangeiro(r))
        elif k < 0.75:
            partes.append(tag(r, r.choice(["p", "div", "img", "b", "span", "noscript", "table", "td", "br"])))
        elif k < 0.8:
            # (no </p>: an unterminated CDATA section can leave foreign content open, see the top)
            partes.append(r.choice(["</body>", "</html>", "</body></html>", "</a>", "</div>"]))
        elif k < 0.9:
            partes.append(r.choice(["texto ", "1 < 2 ", "a && b ", "\x00", "\r\n", "\xe9", "\xc3\xa7"] + REFERENCIAS))
        elif k < 0.92:
            partes.append("<plaintext>" + link(r))
        else:
            partes.append(r.choice(BYTES_ESTRANHOS))
    if r.random() < 0.05:
        partes.append(r.choice(["<a href=/fim.mp3", "<a href='/fim.mp3'", "<!-- <a href=x.mp3>"]))
    texto = "".join(partes)
    # The generator's strings stand for bytes (each code point < 256 one byte), except in UTF-16
    # pages, written from the text as UTF-8 reads it.
    dados = texto.encode("latin-1")
    k = r.random()
    if k < 0.05:
        dados = b"\xef\xbb\xbf" + dados
    elif k < 0.1:
        be = r.random() < 0.5
        unidades = dados.decode("utf-8", "replace").encode("utf-16-be" if be else "utf-16-le", "surrogatepass")
        dados = (b"\xfe\xff" if be else b"\xff\xfe") + unidades
        if r.random() < 0.2:
            dados += b"\x00" if r.random() < 0.5 else (b"\xd8\x00" if be else b"\x00\xd8")
    return dados, charset


def rodar(programa, caminho, charset, corte):
    comando = [programa] + (["--charset", charset] if charset else []) + corte + [caminho]
    feito = subprocess.run(comando, capture_output=True, timeout=60)
    if feito.returncode == 1 and not feito.stdout:
        return None
    if feito.returncode != 0 or feito.stderr:
        raise RuntimeError("%s: exit %d, stderr %r" % (" ".join(comando), feito.returncode, feito.stderr))
    saida = feito.stdout.decode("utf-8")
    assert saida.endswith("\n"), saida
    return saida[:-1]


def principal():
    argumentos = argparse.ArgumentParser()
    argumentos.add_argument("programa", nargs="?")
    argumentos.add_argument("--paginas", type=int, default=3000)
    argumentos.add_argument("--semente", type=int, default=20261218)
    argumentos.add_argument("--oraculo")
    argumentos.add_argument("--charset")
    a = argumentos.parse_args()
    if a.oraculo:
        with open(a.oraculo, "rb") as f:
            href = resposta(f.read(), a.charset)
        if href is None:
            return 1
        sys.stdout.buffer.write(href.encode("utf-8") + b"\n")
        return 0

    r = random.Random(a.semente)
    casos = [pagina(r) for _ in range(a.paginas)]
    falhas = []
    with tempfile.TemporaryDirectory() as pasta:
        tarefas = []
        with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 4) as execucao:
            for i, (dados, charset) in enumerate(casos):
                caminho = os.path.join(pasta, "%05d.html" % i)
                with open(caminho, "wb") as f:
                    f.write(dados)
                cortes = [[], ["--random-pieces", str(i)]] + ([["--piece-size", "1"]] if i % 10 == 0 else [])
                for corte in cortes:
                    tarefas.append((i, corte, execucao.submit(rodar, a.programa, caminho, charset, corte)))
            esperadas = [resposta(dados, charset) for dados, charset in casos]
            for i, corte, futuro in tarefas:
                obtida = futuro.result()
                if obtida != esperadas[i]:
                    falhas.append((i, corte, obtida, esperadas[i]))
        com_link = sum(1 for e in esperadas if e is not None)
        print("%d pages (%d with a qualifying link), %d readings, %d disagreements"
              % (len(casos), com_link, len(tarefas), len(falhas)))
        for i, corte, obtida, esperada in falhas[:20]:
            dados, charset = casos[i]
            print("page %d, charset %r, %s: program %r, html5lib %r\n  %r"
                  % (i, charset, " ".join(corte) or "whole", obtida, esperada, dados))
    return 1 if falhas else 0


if __name__ == "__main__":
    sys.exit(principal())
