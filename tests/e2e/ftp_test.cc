// FTP as the office sees it: FTP clients (Python's ftplib, in active mode) through the FTP
// proxy port, and browsers (curl) fetching ftp:// URLs through the HTTP proxy, with vsftpd
// as the server on the Internet side.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "platform/socket.h"
#include "platform/temp_dir.h"
#include "tests/e2e/curl_client.h"
#include "tests/e2e/file_watch.h"
#include "tests/e2e/ftp_server.h"
#include "tests/e2e/office_config.h"
#include "tests/e2e/peer_program.h"
#include "tests/e2e/raw_client.h"
#include "tests/e2e/tenvar_process.h"

namespace tenvar::e2e {
namespace {

constexpr int kFtpPort = 2121;
constexpr const char* kFtpStarted = "FTP service started on port 2121";

// An FTP client that names its server with OPEN and uses active mode. Every reply it gets is
// printed as a "reply: " line (the lines of a multi-line reply joined with " | ").
//   session <host> <download to> <upload from>: LIST pub, RETR pub/bin.dat, STOR
//       incoming/up.dat, RETR pub/empty.dat, QUIT
//   stall <host>: starts RETR pub/big.dat, prints "stalled" and never reads the data
constexpr const char* kClientScript = R"(
import ftplib, io, sys, time
mode, port, host = sys.argv[1], int(sys.argv[2]), sys.argv[3]
class Ftp(ftplib.FTP):
    def getresp(self):
        reply = super().getresp()
        print('reply: ' + reply.replace('\n', ' | '), flush=True)
        return reply
ftp = Ftp()
ftp.connect('127.0.0.1', port, timeout=30)
ftp.sendcmd('OPEN ' + host)
ftp.login()
ftp.set_pasv(False)
if mode == 'session':
    listing = []
    ftp.retrlines('LIST pub', listing.append)
    for line in listing:
        print('listed: ' + line)
    with open(sys.argv[4], 'wb') as target:
        ftp.retrbinary('RETR pub/bin.dat', target.write)
    with open(sys.argv[5], 'rb') as source:
        ftp.storbinary('STOR incoming/up.dat', source)
    empty = io.BytesIO()
    ftp.retrbinary('RETR pub/empty.dat', empty.write)
    print('empty: %d bytes' % len(empty.getvalue()))
    ftp.quit()
elif mode == 'stall':
    data = ftp.transfercmd('RETR pub/big.dat')
    print('stalled', flush=True)
    time.sleep(600)
)";

std::string RandomBytes(std::size_t size, std::uint64_t seed) {
  std::mt19937_64 generator(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator() & 0xff);
  return bytes;
}

std::vector<std::string> LinesStartingWith(const std::string& text, std::string_view prefix) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    if (line.starts_with(prefix)) lines.push_back(line.substr(prefix.size()));
    start = end + 1;
  }
  return lines;
}

// Whether any file in tenvar's temporary folder holds `content`: the folder lies beside the
// program and is shared by every test running at the same time.
bool TemporaryFileHolds(const std::string& content) {
  const std::filesystem::path tempDir =
      std::filesystem::path(TENVAR_BINARY).parent_path() / "Temp";
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(tempDir, error)) {
    if (platform::ReadFileText(entry.path().string()) == content) return true;
  }
  return false;
}

class Ftp : public ::testing::Test {
 protected:
  void SetUp() override {
    TENVAR_REQUIRE_PROGRAM("vsftpd");
    TENVAR_REQUIRE_PROGRAM("systemd-socket-activate");
    TENVAR_REQUIRE_PROGRAM("python3");
    TENVAR_REQUIRE_PROGRAM("curl");
    server_.emplace(dir_);
    ASSERT_TRUE(server_->Running()) << server_->Error();
  }

  // Starts tenvar with the office's HTTP proxy and the FTP proxy on kFtpPort.
  void StartTenvar(bool dial = false) {
    const std::string ini = WriteOfficeConfiguration(dir_, {});
    dir_.Write("Tenvar.ini", platform::ReadFileText(ini) + "FTPPort " + std::to_string(kFtpPort) +
                                 "\n" + (dial ? "Dial Yes\n" : ""));
    tenvar_.emplace(dir_, std::vector<std::string>{ini});
    ASSERT_TRUE(tenvar_->WaitForConsole(kFtpStarted) && tenvar_->WaitForConsole(kProxyStarted))
        << "console: " << tenvar_->ConsoleSoFar() << "\nstderr: " << tenvar_->Stderr();
  }

  // Starts the client script; its output goes to dir/<name>.out.
  std::optional<platform::ChildProcess> StartClient(const std::string& name,
                                                    std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {FindProgram("python3"), "-c", kClientScript});
    platform::ChildOptions options;
    options.StdoutPath = dir_.File(name + ".out");
    options.StderrPath = dir_.File(name + ".err");
    return platform::ChildProcess::Start(arguments, options);
  }

  // Runs a whole client session against `host` and returns its output; a failure when it
  // did not end well within the time limit.
  std::string RunSession(const std::string& name, const std::string& host) {
    std::optional<platform::ChildProcess> client =
        StartClient(name, {"session", std::to_string(kFtpPort), host, dir_.File(name + ".down"),
                           dir_.File("upload.dat")});
    EXPECT_TRUE(client) << "python3 could not be started";
    if (!client) return "";
    EXPECT_EQ(client->WaitFor(60s), 0) << platform::ReadFileText(dir_.File(name + ".err"));
    return platform::ReadFileText(dir_.File(name + ".out"));
  }

  CurlResult Fetch(const std::string& url) { return Curl(dir_, ThroughProxy({url})); }

  platform::TempDir dir_;
  std::optional<FtpServer> server_;
  std::optional<TenvarProcess> tenvar_;
};

TEST_F(Ftp, AnActiveModeSessionListsRetrievesAndStoresByteForByte) {
  const std::string download = RandomBytes(3 * 1024 * 1024 + 17, 1);
  const std::string upload = RandomBytes(2 * 1024 * 1024 + 5, 2);
  server_->Add("pub/bin.dat", download);
  server_->Add("pub/empty.dat", "");
  dir_.Write("upload.dat", upload);
  ASSERT_NO_FATAL_FAILURE(StartTenvar());

  const std::string output = RunSession("client", "127.0.0.1");
  const std::vector<std::string> replies = LinesStartingWith(output, "reply: ");
  ASSERT_GE(replies.size(), 2u) << output;
  EXPECT_TRUE(replies[0].starts_with("220 Tenvar FTP Proxy server ready. ")) << replies[0];
  EXPECT_EQ(replies[1], "220 127.0.0.1 opened OK.");

  // Four transfers, each ended by exactly one completion line of the proxy's own.
  std::vector<std::string> completions;
  for (const std::string& reply : replies) {
    if (reply.starts_with("226")) completions.push_back(reply);
  }
  EXPECT_EQ(completions, std::vector<std::string>(4, "226 Transfer complete")) << output;

  const std::vector<std::string> listed = LinesStartingWith(output, "listed: ");
  ASSERT_EQ(listed.size(), 2u) << output;
  EXPECT_TRUE(listed[0].ends_with(" bin.dat")) << listed[0];
  EXPECT_TRUE(listed[1].ends_with(" empty.dat")) << listed[1];
  EXPECT_TRUE(platform::ReadFileText(dir_.File("client.down")) == download) << "download differs";
  EXPECT_TRUE(server_->Content("incoming/up.dat") == upload) << "upload differs";
  EXPECT_EQ(LinesStartingWith(output, "empty: "), std::vector<std::string>{"0 bytes"});

  ASSERT_TRUE(tenvar_->Stop());
  const std::string console = tenvar_->ConsoleSoFar();
  for (const char* line : {"FTP: Connection to 127.0.0.1", "FTP: Retrieval request for pub/bin.dat",
                           "FTP: Storage request for incoming/up.dat",
                           "FTP: Retrieval request for pub/empty.dat"}) {
    EXPECT_NE(console.find(line), std::string::npos) << line << "\n" << console;
  }
  // The server was told to connect to the proxy, never to the client's own data port.
  const std::string serverLog = server_->Log();
  EXPECT_NE(serverLog.find("\"PORT 127,0,0,1,"), std::string::npos) << serverLog;
}

TEST_F(Ftp, OpenLooksNamesUpAndAnswers550ForAServerThatIsNotThere) {
  ASSERT_NO_FATAL_FAILURE(StartTenvar());
  platform::UniqueFd client = ConnectTo(kFtpPort);
  ASSERT_TRUE(client.Valid());
  // 127.0.0.2 is this namespace's loopback too, but nothing listens there.
  ASSERT_TRUE(SendAll(client.Get(), "OPEN 127.0.0.2\r\nopen localhost\r\nQUIT\r\n"));
  bool closed = false;
  const std::string replies = ReadUntilClosed(client.Get(), 10s, &closed);
  EXPECT_TRUE(closed);
  const std::vector<std::string> lines = LinesStartingWith(replies, "");
  ASSERT_EQ(lines.size(), 4u) << replies;
  EXPECT_EQ(lines[1], "550 Error from origin server\r");
  EXPECT_EQ(lines[2], "220 localhost opened OK.\r");
  EXPECT_TRUE(lines[3].starts_with("221 ")) << lines[3];
}

TEST_F(Ftp, WithDialOnAndTheLineDownClientsAreToldToComeBack) {
  ASSERT_NO_FATAL_FAILURE(StartTenvar(/*dial=*/true));
  EXPECT_EQ(Exchange(kFtpPort, ""),
            "430 Not connected to Internet, connecting now - try again in a short while\r\n");
  const CurlResult item = Fetch(FtpServer::Url("/pub/"));
  EXPECT_EQ(item.Status, 503) << item.Stderr;
  EXPECT_EQ(item.Body, "Connecting to the Internet, please try again shortly");
}

TEST_F(Ftp, ASilentServerOrAStalledClientHoldsUpNoOtherSession) {
  server_->Add("pub/big.dat", RandomBytes(48 * 1024 * 1024, 3));
  server_->Add("pub/bin.dat", RandomBytes(100000, 4));
  server_->Add("pub/empty.dat", "");
  dir_.Write("upload.dat", "a small upload\n");
  ASSERT_NO_FATAL_FAILURE(StartTenvar());

  // A server whose connections are completed by the kernel but never answered.
  int error = 0;
  const platform::UniqueFd silent = platform::OpenTcpListener(2100, error);
  ASSERT_TRUE(silent.Valid());
  platform::UniqueFd waiting = ConnectTo(kFtpPort);
  ASSERT_TRUE(SendAll(waiting.Get(), "OPEN 127.0.0.1 2100\r\n"));

  std::optional<platform::ChildProcess> stalled =
      StartClient("stalled", {"stall", std::to_string(kFtpPort), "127.0.0.1"});
  ASSERT_TRUE(stalled);
  ASSERT_TRUE(WaitForFileText(dir_.File("stalled.out"), "stalled\n", 20s, stalled->Pid()))
      << platform::ReadFileText(dir_.File("stalled.err"));

  const std::string output = RunSession("client", "127.0.0.1");
  EXPECT_EQ(LinesStartingWith(output, "reply: 226").size(), 4u) << output;
  EXPECT_TRUE(platform::ReadFileText(dir_.File("client.down")) == server_->Content("pub/bin.dat"));

  // The OPEN to the silent server is still waiting for its greeting.
  bool closed = false;
  const std::string waited = ReadUntilClosed(waiting.Get(), 100ms, &closed);
  EXPECT_FALSE(closed);
  EXPECT_TRUE(waited.starts_with("220 Tenvar FTP Proxy server ready. ")) << waited;
  EXPECT_EQ(waited.find("\r\n"), waited.size() - 2) << waited;
}

TEST_F(Ftp, BrowsersGetFtpFilesAndListingsAsCompleteAnswers) {
  const std::string binary = RandomBytes(1000003, 5);
  const std::string blocks = RandomBytes(8192 * 6, 6);
  server_->Add("pub/bin.dat", binary);
  server_->Add("pub/blocks.dat", blocks);
  server_->Add("pub/empty.dat", "");
  server_->Add("pub/notes.txt", "some notes\n");
  ASSERT_NO_FATAL_FAILURE(StartTenvar());

  const CurlResult file = Fetch(FtpServer::Url("/pub/bin.dat"));
  EXPECT_EQ(file.Status, 200) << file.Stderr;
  EXPECT_TRUE(file.Body == binary) << file.Body.size() << " bytes";
  EXPECT_NE(file.Headers.find("HTTP/1.0 200 OK\r\n"), std::string::npos) << file.Headers;
  EXPECT_NE(file.Headers.find("Content-Length: 1000003\r\n"), std::string::npos) << file.Headers;
  EXPECT_NE(file.Headers.find("Content-Type: application/octet-stream\r\n"), std::string::npos);
  EXPECT_NE(file.Headers.find("Connection: close\r\n"), std::string::npos);
  EXPECT_FALSE(TemporaryFileHolds(binary)) << "the temporary file was left behind";

  const CurlResult exact = Fetch(FtpServer::Url("/pub/blocks.dat"));
  EXPECT_EQ(exact.ExitCode, 0) << exact.Stderr;
  EXPECT_TRUE(exact.Body == blocks) << exact.Body.size() << " bytes";

  const CurlResult empty = Fetch(FtpServer::Url("/pub/empty.dat"));
  EXPECT_EQ(empty.Status, 200) << empty.Stderr;
  EXPECT_EQ(empty.Body, "");
  EXPECT_NE(empty.Headers.find("Content-Length: 0\r\n"), std::string::npos) << empty.Headers;

  const CurlResult text = Fetch(FtpServer::Url("/pub/notes.txt"));
  EXPECT_EQ(text.Body, "some notes\n");
  EXPECT_NE(text.Headers.find("Content-Type: text/plain\r\n"), std::string::npos) << text.Headers;

  const CurlResult listing = Fetch(FtpServer::Url("/pub/"));
  EXPECT_EQ(listing.Status, 200) << listing.Stderr;
  EXPECT_NE(listing.Headers.find("Content-Type: text/plain\r\n"), std::string::npos);
  for (const char* name : {" bin.dat\r\n", " blocks.dat\r\n", " empty.dat\r\n", " notes.txt\r\n"}) {
    EXPECT_NE(listing.Body.find(name), std::string::npos) << name << listing.Body;
  }

  // Without a user in the URL the login is anonymous.
  EXPECT_NE(server_->Log().find("\"USER anonymous\""), std::string::npos) << server_->Log();
}

TEST_F(Ftp, BrowsersSeeTheServersRefusalsAsBadGateway) {
  ASSERT_NO_FATAL_FAILURE(StartTenvar());
  const CurlResult missing = Fetch(FtpServer::Url("/pub/nothing.dat"));
  EXPECT_EQ(missing.Status, 502) << missing.Stderr;
  EXPECT_TRUE(missing.Body.starts_with("550 ")) << missing.Body;

  // vsftpd here takes anonymous logins only.
  const CurlResult login = Curl(dir_, ThroughProxy({"ftp://ann:secret@127.0.0.1/pub/"}));
  EXPECT_EQ(login.Status, 502) << login.Stderr;
  EXPECT_TRUE(login.Body.starts_with("530 ")) << login.Body;
}

}  // namespace
}  // namespace tenvar::e2e
