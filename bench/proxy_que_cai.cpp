// A link that drops: a TCP relay on 127.0.0.1 in front of a server, which resets each connection
// once it has carried so many bytes towards the client (TLS records and HTTP/2 frames included,
// as a radio or 4G link that drops counts them). Whatever runs above TCP goes through untouched.
//
//   bench_proxy_que_cai PORTA_DO_SERVIDOR BYTES_POR_CONEXAO
//
// Prints "porta=N" once it listens, then, as each connection ends, one line
// "conexao=I para_o_cliente=BYTES cortada=0|1". Runs until killed.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

std::mutex saida;

int conectar(std::uint16_t porta) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(porta);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (s < 0 || connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    if (s >= 0) close(s);
    return -1;
  }
  return s;
}

bool enviar_tudo(int s, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t e = send(s, p, n, MSG_NOSIGNAL);
    if (e <= 0) return false;
    p += e;
    n -= static_cast<std::size_t>(e);
  }
  return true;
}

void resetar(int s);

// Closes with a TCP reset: the way a dropped link looks to the client. What was sent is first
// given a moment to reach the client (a reset throws away what is still queued).
void resetar_depois_de_entregar(int s) {
  int na_fila = 0;
  for (int i = 0; i < 100 && ioctl(s, SIOCOUTQ, &na_fila) == 0 && na_fila > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  resetar(s);
}

void resetar(int s) {
  const linger l{1, 0};
  setsockopt(s, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  close(s);
}

void revezar(int cliente, std::uint16_t porta, std::uint64_t limite, int numero) {
  const int servidor = conectar(porta);
  std::uint64_t para_o_cliente = 0;
  bool cortada = false;
  if (servidor >= 0) {
    pollfd fds[2] = {{cliente, POLLIN, 0}, {servidor, POLLIN, 0}};
    char buf[64 * 1024];
    for (bool aberta = true; aberta;) {
      if (poll(fds, 2, -1) < 0) break;
      for (int i = 0; i < 2 && aberta; ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const ssize_t n = recv(fds[i].fd, buf, sizeof buf, 0);
        if (n <= 0) {
          aberta = false;
          break;
        }
        std::size_t passa = static_cast<std::size_t>(n);
        if (i == 1) {  // towards the client: counted, and cut at the limit
          passa = static_cast<std::size_t>(std::min<std::uint64_t>(passa, limite - para_o_cliente));
          para_o_cliente += passa;
          cortada = para_o_cliente >= limite;
        }
        if (!enviar_tudo(fds[1 - i].fd, buf, passa) || cortada) aberta = false;
      }
    }
    resetar(servidor);
  }
  if (cortada) resetar_depois_de_entregar(cliente);
  else close(cliente);
  std::lock_guard trava(saida);
  std::printf("conexao=%d para_o_cliente=%llu cortada=%d\n", numero,
              static_cast<unsigned long long>(para_o_cliente), cortada ? 1 : 0);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_proxy_que_cai PORTA_DO_SERVIDOR BYTES_POR_CONEXAO\n");
    return 2;
  }
  const auto porta = static_cast<std::uint16_t>(std::atoi(argv[1]));
  const std::uint64_t limite = std::strtoull(argv[2], nullptr, 10);
  const int ouvinte = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t tamanho = sizeof a;
  if (ouvinte < 0 || bind(ouvinte, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      listen(ouvinte, 64) != 0 ||
      getsockname(ouvinte, reinterpret_cast<sockaddr*>(&a), &tamanho) != 0) {
    std::perror("listen");
    return 1;
  }
  std::printf("porta=%u\n", ntohs(a.sin_port));
  std::fflush(stdout);
  for (int numero = 1;; ++numero) {
    const int cliente = accept(ouvinte, nullptr, nullptr);
    if (cliente < 0) continue;
    std::thread(revezar, cliente, porta, limite, numero).detach();
  }
}
