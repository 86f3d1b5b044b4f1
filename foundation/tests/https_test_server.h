#pragma once
#include "foundation/tests/test_support.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// A loopback HTTPS server for download tests: /usr/bin/python3's http.server behind TLS with a
// certificate made for 127.0.0.1 by `openssl req`, serving the files of a folder of its own. The
// path chooses how it answers a GET or a HEAD (a HEAD gets the same headers without the body):
//   /<file>                    the file
//   /to/<path>                 302 to "/<path>" on this server
//   /to-http/<file>            302 to a plain-http address
//   /chain/<n>                 302 to /chain/<n-1>; /chain/0 answers "end"
//   /loop                      302 to itself
//   /long-location/<n>[/<any>] 302 to "/" and n letters x
//   /status/<code>[/<any>]     that status with its usual reason
//   /stall                     nothing for 30 s, before the status line
//   /stall-body/<file>         the whole length announced, half the bytes sent, then 30 s of silence
//   /cut/<file>                the whole length announced, half the bytes sent, the connection closed
//   /trickle/<file>            the file in five uneven parts, 0.5 s apart
//   /no-length/<file>          the file without a Content-Length
//   /endless/<file>            the file, then zero bytes without end and without a Content-Length,
//                              until the client hangs up (at most 1 GiB or 60 s)
//   /two-lengths/<file>        two Content-Length headers: the file's length, then 7
//   /length/<text>/<file>      the file with "Content-Length: <text>" (a HEAD's headers only)
//   /head-body/<file>          a HEAD answered with the body as well
//   /agent                     the request's User-Agent as the body
// Every request is recorded (requests()). Listens on 127.0.0.1 only; the process is ended (by its
// id) with the object. Construction throws when python3 or openssl is missing; tests skip then.
// ConnectTestProxy below puts a CONNECT proxy in front of it.
namespace tarkel::testing {

/// One request as a loopback listener saw it.
struct SeenRequest {
    std::string method;                          ///< "GET", "HEAD" or "CONNECT"
    std::string path;                            ///< a CONNECT's "host:port"
    std::map<std::string, std::string> headers;  ///< names lower-cased
};

/// The requests a listener wrote to `log_file`, one a line: "<method> <path>" and "<name>: <value>"
/// fields separated by tabs.
inline std::vector<SeenRequest> read_request_log(const std::filesystem::path& log_file) {
    std::vector<SeenRequest> seen;
    std::ifstream in(log_file);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        for (std::size_t start = 0;;) {
            const std::size_t tab = line.find('\t', start);
            fields.push_back(line.substr(start, tab - start));
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
        SeenRequest request;
        request.method = fields[0].substr(0, fields[0].find(' '));
        request.path = fields[0].substr(fields[0].find(' ') + 1);
        for (std::size_t i = 1; i < fields.size(); ++i) {
            const std::size_t colon = fields[i].find(": ");
            std::string name = fields[i].substr(0, colon);
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            request.headers.emplace(name, colon == std::string::npos ? std::string() : fields[i].substr(colon + 2));
        }
        seen.push_back(std::move(request));
    }
    return seen;
}

/// Runs `script` under /usr/bin/python3 with `args`, then the port file and the log file, and
/// waits until the script has written the port it listens on (into the port file, renamed into
/// place). Throws std::runtime_error when python3 cannot start or names no port within 20 s.
inline int start_listener(const std::filesystem::path& script, std::vector<std::string> args,
                          const std::filesystem::path& port_file, const std::filesystem::path& log_file, pid_t& pid) {
    std::vector<std::string> words = {"/usr/bin/python3", script.string()};
    words.insert(words.end(), args.begin(), args.end());
    words.push_back(port_file.string());
    words.push_back(log_file.string());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start /usr/bin/python3");
    if (!eventually([&] { return std::filesystem::exists(port_file); }, std::chrono::seconds(20)))
        throw std::runtime_error("the test listener did not start");
    int port = 0;
    std::ifstream(port_file) >> port;
    return port;
}

/// Ends a listener started by start_listener (by its id) and waits for it.
inline void stop_listener(pid_t& pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = -1;
}

class HttpsTestServer {
public:
    HttpsTestServer() {
        const auto cert = dir_ / "cert.pem";
        const auto key = dir_ / "key.pem";
        const std::string make_cert =
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=127.0.0.1 "
            "-addext subjectAltName=IP:127.0.0.1 -keyout '" +
            key.string() + "' -out '" + cert.string() + "' >/dev/null 2>&1";
        if (std::system(make_cert.c_str()) != 0) throw std::runtime_error("openssl could not make a certificate");
        std::filesystem::create_directories(root());
        const auto script = dir_.write("serve.py", R"(import http.server, os, ssl, sys, time
root, cert, key, port_file, log_file = sys.argv[1:6]
class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=root, **kwargs)
    def log_message(self, *args):
        pass
    def record(self):
        fields = [self.command + " " + self.path] + ["%s: %s" % item for item in self.headers.items()]
        with open(log_file, "a") as out:
            out.write("\t".join(fields) + "\n")
    def data(self, name):
        with open(os.path.join(root, name), "rb") as f:
            return f.read()
    def head(self, status, length=None, extra=()):
        self.send_response(status)
        if length is not None:
            self.send_header("Content-Length", length)
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()
    def body(self, data):
        if self.command != "HEAD":
            self.wfile.write(data)
    def redirect(self, location):
        self.head(302, "0", [("Location", location)])
    def do_HEAD(self):
        self.do_GET()
    def do_GET(self):
        self.record()
        path = self.path
        if path.startswith("/to/"):
            return self.redirect("/" + path[4:])
        if path.startswith("/to-http/"):
            return self.redirect("http://127.0.0.1:%d/%s" % (server.server_address[1], path[9:]))
        if path.startswith("/chain/"):
            n = int(path[7:])
            if n > 0:
                return self.redirect("/chain/%d" % (n - 1))
            self.head(200, "3")
            return self.body(b"end")
        if path == "/loop":
            return self.redirect("/loop")
        if path.startswith("/long-location/"):
            return self.redirect("/" + "x" * int(path[15:].split("/")[0]))
        if path == "/agent":
            data = self.headers.get("User-Agent", "").encode()
            self.head(200, str(len(data)))
            return self.body(data)
        if path.startswith("/status/"):
            return self.send_error(int(path[8:].split("/")[0]))
        if path == "/stall":
            time.sleep(30)
            return
        if path.startswith("/stall-body/") or path.startswith("/cut/"):
            data = self.data(path.split("/", 2)[2])
            self.head(200, str(len(data)))
            self.body(data[: len(data) // 2])
            self.wfile.flush()
            if path.startswith("/stall-body/"):
                time.sleep(30)
            self.close_connection = True
            return
        if path.startswith("/trickle/"):
            data = self.data(path[9:])
            self.head(200, str(len(data)))
            cuts = [0, len(data) // 7, len(data) // 3, len(data) // 2, (len(data) * 5) // 6, len(data)]
            for a, b in zip(cuts, cuts[1:]):
                self.body(data[a:b])
                self.wfile.flush()
                if b < len(data):
                    time.sleep(0.5)
            return
        if path.startswith("/no-length/"):
            self.head(200)
            self.body(self.data(path[11:]))
            self.close_connection = True
            return
        if path.startswith("/endless/"):
            self.head(200)
            self.close_connection = True
            try:
                self.body(self.data(path[9:]))
                zeros = bytes(65536)
                until = time.monotonic() + 60
                for _ in range(16384):
                    if time.monotonic() > until:
                        break
                    self.body(zeros)
            except OSError:
                pass
            return
        if path.startswith("/two-lengths/"):
            data = self.data(path[13:])
            self.head(200, str(len(data)), [("Content-Length", "7")])
            return self.body(data)
        if path.startswith("/length/"):
            text, name = path[8:].split("/", 1)
            data = self.data(name)
            self.head(200, text.replace("%20", " "))
            self.body(data)
            self.close_connection = True
            return
        if path.startswith("/head-body/"):
            data = self.data(path[11:])
            self.head(200, str(len(data)))
            self.wfile.write(data)
            return
        if self.command == "HEAD":
            return super().do_HEAD()
        super().do_GET()
class Server(http.server.ThreadingHTTPServer):
    def handle_error(self, request, client_address):
        pass  # a client that hangs up early (a HEAD, a stall, a cancel) is what the tests do
server = Server(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
with open(port_file + ".tmp", "w") as out:
    out.write(str(server.server_address[1]))
os.rename(port_file + ".tmp", port_file)
server.serve_forever()
)");
        port_ = start_listener(script, {root().string(), cert.string(), key.string()}, dir_ / "port", log_file(), pid_);
        ca_file_ = cert;
    }
    ~HttpsTestServer() { stop(); }
    HttpsTestServer(const HttpsTestServer&) = delete;
    HttpsTestServer& operator=(const HttpsTestServer&) = delete;

    /// Ends the server; later requests find nothing listening.
    void stop() { stop_listener(pid_); }

    /// The folder whose files the server serves.
    [[nodiscard]] std::filesystem::path root() const { return dir_.path() / "www"; }
    /// "https://127.0.0.1:<port>".
    [[nodiscard]] std::string base_url() const { return "https://127.0.0.1:" + std::to_string(port_); }
    /// Every request so far, in order of arrival.
    [[nodiscard]] std::vector<SeenRequest> requests() const { return read_request_log(log_file()); }
    /// The server's certificate, to trust it.
    [[nodiscard]] const std::filesystem::path& ca_file() const { return ca_file_; }

private:
    [[nodiscard]] std::filesystem::path log_file() const { return dir_.path() / "requests.log"; }

    TempDir dir_;
    pid_t pid_ = -1;
    int port_ = 0;
    std::filesystem::path ca_file_;
};

/// A loopback CONNECT proxy, as a company network puts in front of HTTPS: for each connection it
/// reads a "CONNECT host:port" request, records it (requests()), connects there, answers "HTTP/1.1
/// 200 Connection established" with a header of its own and then relays bytes both ways until
/// either side closes. Point https_proxy at url(). Listens on 127.0.0.1 only; ended with the object.
class ConnectTestProxy {
public:
    ConnectTestProxy() {
        const auto script = dir_.write("proxy.py", R"(import os, socket, sys, threading
port_file, log_file = sys.argv[1:3]
def relay(source, sink):
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            sink.sendall(data)
    except OSError:
        pass
    for end in (source, sink):
        try:
            end.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
def serve(client):
    head = b""
    while b"\r\n\r\n" not in head:
        data = client.recv(4096)
        if not data:
            return client.close()
        head += data
    lines = head.split(b"\r\n\r\n", 1)[0].decode("latin-1").split("\r\n")
    method, target = lines[0].split(" ")[:2]
    with open(log_file, "a") as out:
        out.write("\t".join([method + " " + target] + lines[1:]) + "\n")
    if method != "CONNECT":
        client.sendall(b"HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n")
        return client.close()
    host, port = target.rsplit(":", 1)
    try:
        server = socket.create_connection((host, int(port)))
    except OSError:
        client.sendall(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n")
        return client.close()
    client.sendall(b"HTTP/1.1 200 Connection established\r\nProxy-Agent: tarkel-test-proxy\r\n\r\n")
    threading.Thread(target=relay, args=(server, client), daemon=True).start()
    relay(client, server)
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(16)
with open(port_file + ".tmp", "w") as out:
    out.write(str(listener.getsockname()[1]))
os.rename(port_file + ".tmp", port_file)
while True:
    client, _ = listener.accept()
    threading.Thread(target=serve, args=(client,), daemon=True).start()
)");
        port_ = start_listener(script, {}, dir_ / "port", dir_ / "requests.log", pid_);
    }
    ~ConnectTestProxy() { stop_listener(pid_); }
    ConnectTestProxy(const ConnectTestProxy&) = delete;
    ConnectTestProxy& operator=(const ConnectTestProxy&) = delete;

    /// "http://127.0.0.1:<port>", the proxy's address for https_proxy.
    [[nodiscard]] std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    /// Every tunnel asked for so far ("CONNECT", "127.0.0.1:<port>"), in order of arrival.
    [[nodiscard]] std::vector<SeenRequest> requests() const { return read_request_log(dir_ / "requests.log"); }

private:
    TempDir dir_;
    pid_t pid_ = -1;
    int port_ = 0;
};

/// The process's proxy settings for one test: https_proxy aimed at `proxy` (none: unset), every
/// other spelling libcurl reads unset, and NO_PROXY as given; the old values come back after.
class ProxyEnvironment {
public:
    explicit ProxyEnvironment(std::optional<std::string> proxy, std::optional<std::string> no_proxy = std::nullopt)
        : https_("https_proxy", std::move(proxy)),
          https_upper_("HTTPS_PROXY", std::nullopt),
          all_("all_proxy", std::nullopt),
          all_upper_("ALL_PROXY", std::nullopt),
          no_("no_proxy", std::nullopt),
          no_upper_("NO_PROXY", std::move(no_proxy)) {}

private:
    EnvGuard https_, https_upper_, all_, all_upper_, no_, no_upper_;
};

/// Starts a server into `server`, or says why this machine cannot run one (python3 or openssl
/// missing) for the calling test to skip with.
inline std::optional<std::string> start_https_test_server(std::optional<HttpsTestServer>& server) {
    try {
        server.emplace();
        return std::nullopt;
    } catch (const std::exception& error) {
        return std::string("no loopback HTTPS server: ") + error.what();
    }
}

}  // namespace tarkel::testing
