#pragma once
// A Turkish LC_CTYPE for the length of a scope, where <cctype> does not lower-case 'I' to 'i'
// (tr_TR.UTF-8 leaves it as it is, ISO-8859-9 makes it the dotless 0xFD): protocol text read
// through std::tolower stops matching there. The build compiles such locales into its own
// folder when the system has localedef and their sources (tests/CMakeLists.txt) and names it in
// LIROVADEK_LOCALES; the system's own are tried too.

#include <QByteArray>
#include <QTest>
#include <QtGlobal>

#include <cctype>
#include <clocale>
#include <string>

namespace teste {

// The Turkish locales of this system, as rows of a QtTest table whose column "locale" is a
// QByteArray.
inline void linhas_de_locale_turco() {
#ifdef _WIN32
  QTest::newRow("Turkish_Turkey.1254") << QByteArray("Turkish_Turkey.1254");
#else
  QTest::newRow("tr_TR.UTF-8") << QByteArray("tr_TR.UTF-8");
  QTest::newRow("tr_TR.ISO-8859-9") << QByteArray("tr_TR.ISO-8859-9");
#endif
}

class LocaleTurco {
 public:
  explicit LocaleTurco(const char* nome) : anterior_(std::setlocale(LC_CTYPE, nullptr)) {
    const QByteArray pasta = qgetenv("LIROVADEK_LOCALES");
    const QByteArray locpath_antes = qgetenv("LOCPATH");
    const bool tinha_locpath = qEnvironmentVariableIsSet("LOCPATH");
    // glibc reads LOCPATH at each setlocale() call, and only looks there while it is set: it is
    // set just for the change to the Turkish locale, so the later return finds the system's.
    if (!pasta.isEmpty()) {
      qputenv("LOCPATH", pasta);
      ativo_ = std::setlocale(LC_CTYPE, nome) != nullptr;
      if (tinha_locpath)
        qputenv("LOCPATH", locpath_antes);
      else
        qunsetenv("LOCPATH");
    }
    if (!ativo_) ativo_ = std::setlocale(LC_CTYPE, nome) != nullptr;
  }
  ~LocaleTurco() { std::setlocale(LC_CTYPE, anterior_.c_str()); }
  LocaleTurco(const LocaleTurco&) = delete;
  LocaleTurco& operator=(const LocaleTurco&) = delete;

  // The locale is in effect and <cctype> follows it: 'I' in lower case is not 'i'.
  bool muda_tolower() const { return ativo_ && std::tolower('I') != 'i'; }

  // Why a test under this locale has nothing to show, or nothing when it has.
  const char* sem_efeito() const {
    if (!ativo_) return "no such locale here";
    if (!muda_tolower()) return "tolower('I') is 'i' under this locale";
    return nullptr;
  }

 private:
  std::string anterior_;
  bool ativo_ = false;
};

}  // namespace teste
