// FTP as the office sees it: FTP clients (Python's ftplib in every data mode) through the FTP
// proxy port, and browsers (curl) fetching ftp:// URLs through the HTTP proxy, with vsftpd as
// the server on the Internet side.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/socket.h"
#include "platform/text.h"
#include "tests/e2e/ftp_server.h"
#include "tests/e2e/office_fixture.h"
#include "tests/support/loopback.h"

namespace tenvar::e2e {
namespace {

using namespace tenvar::test;

constexpr int kFtpPort = 2121;
constexpr const char* kFtpStarted = "FTP service started on port 2121";

// An FTP client (Python's ftplib) that logs in through the proxy and prints every reply it
// gets as a "reply: " line (the lines of a multi-line reply joined with " | ").
//   session <port> <proxy address> <login> <data mode> <download to> <upload from> <name>:
//       logs in to 127.0.0.1 with "OPEN 127.0.0.1" or "USER anonymous@127.0.0.1" (login
//       open or user), then in data mode pasv, epsv, port or eprt: LIST pub, RETR
//       pub/bin.dat, STOR incoming/<name>, RETR pub/empty.dat, QUIT.
//   guard <port> <server log> <download to>: retrieves pub/bin.dat twice, in active and in
//       passive mode, each time after a connection from 127.0.0.2 to the proxy's data port
//       (appending both to the file).
//   stall <port>: starts RETR pub/big.dat in active mode, prints "stalled", never reads
constexpr const char* kClientScript = R"py(
import ftplib, io, re, socket, sys, time
mode, port = sys.argv[1], int(sys.argv[2])
class Ftp(ftplib.FTP):
    data_mode = 'port'
    def getresp(self):
        reply = super().getresp()
        print('reply: ' + reply.replace('\n', ' | '), flush=True)
        return reply
    def makepasv(self):
        if self.data_mode == 'epsv':
            data_port = ftplib.parse229(self.sendcmd('EPSV'), self.sock.getpeername())[1]
        else:
            data_port = ftplib.parse227(self.sendcmd('PASV'))[1]
        return self.sock.getpeername()[0], data_port
    def makeport(self):
        if self.data_mode != 'eprt':
            return super().makeport()
        listener = socket.create_server((self.sock.getsockname()[0], 0), backlog=1)
        self.sendcmd('EPRT |1|%s|%d|' % listener.getsockname())
        return listener
def intrude(data_port):
    intruder = socket.socket()
    intruder.bind(('127.0.0.2', 0))
    intruder.connect(('127.0.0.1', data_port))
    # Bounded, so that a proxy which keeps the connection fails the test instead of hanging.
    intruder.settimeout(10)
    try:
        print('intruder got %d bytes' % len(intruder.recv(100)), flush=True)
    except ConnectionResetError:
        print('intruder got 0 bytes', flush=True)
    except socket.timeout:
        print('intruder was kept', flush=True)
ftp = Ftp()
if mode == 'session':
    address, login, ftp.data_mode = sys.argv[3], sys.argv[4], sys.argv[5]
    ftp.connect(address, port, timeout=30)
    if login == 'open':
        ftp.sendcmd('OPEN 127.0.0.1')
        ftp.login()
    else:
        ftp.login('anonymous@127.0.0.1', 'guest@')
    ftp.set_pasv(ftp.data_mode in ('pasv', 'epsv'))
    listing = []
    ftp.retrlines('LIST pub', listing.append)
    for line in listing:
        print('listed: ' + line)
    with open(sys.argv[6], 'wb') as target:
        ftp.retrbinary('RETR pub/bin.dat', target.write)
    with open(sys.argv[7], 'rb') as source:
        ftp.storbinary('STOR incoming/' + sys.argv[8], source)
    empty = io.BytesIO()
    ftp.retrbinary('RETR pub/empty.dat', empty.write)
    print('empty: %d bytes' % len(empty.getvalue()))
    ftp.quit()
elif mode == 'guard':
    ftp.connect('127.0.0.1', port, timeout=30)
    ftp.sendcmd('OPEN 127.0.0.1')
    ftp.login()
    ftp.voidcmd('TYPE I')
    with open(sys.argv[4], 'wb') as target:
        listener = ftp.makeport()
        # The proxy's data port for the server is in the PORT it sent the server.
        ports = re.findall(r'"PORT 127,0,0,1,(\d+),(\d+)"', open(sys.argv[3]).read())
        intrude(int(ports[-1][0]) * 256 + int(ports[-1][1]))
        ftp.sendcmd('RETR pub/bin.dat')
        data, _ = listener.accept()
        while block := data.recv(65536):
            target.write(block)
        data.close()
        ftp.voidresp()
        host, data_port = ftp.makepasv()
        intrude(data_port)
        data = socket.create_connection((host, data_port))
        ftp.sendcmd('RETR pub/bin.dat')
        while block := data.recv(65536):
            target.write(block)
        data.close()
        ftp.voidresp()
    ftp.quit()
elif mode == 'stall':
    ftp.connect('127.0.0.1', port, timeout=30)
    ftp.sendcmd('OPEN 127.0.0.1')
    ftp.login()
    ftp.set_pasv(False)
    data = ftp.transfercmd('RETR pub/big.dat')
    print('stalled', flush=True)
    time.sleep(600)
)py";

std::vector<std::string> LinesStartingWith(const std::string& text, std::string_view prefix) {
  std::vector<std::string> lines;
  for (const std::string& line : platform::SplitLines(text)) {
    if (line.starts_with(prefix)) lines.push_back(line.substr(prefix.size()));
  }
  return lines;
}

class Ftp : public TenvarTest {
 protected:
  void SetUp() override {
    TENVAR_REQUIRE_PROGRAM("vsftpd");
    TENVAR_REQUIRE_PROGRAM("systemd-socket-activate");
    TENVAR_REQUIRE_PROGRAM("python3");
    TENVAR_REQUIRE_PROGRAM("curl");
    server_.emplace(dir_);
    ASSERT_TRUE(server_->Running()) << server_->Error();
    // The office's HTTP proxy and the FTP proxy on kFtpPort.
    ASSERT_NO_FATAL_FAILURE(
        StartTenvar({.MoreLines = "FTPPort " + std::to_string(kFtpPort) + "\n"}));
    ASSERT_TRUE(tenvar_->WaitForConsole(kFtpStarted)) << tenvar_->ConsoleSoFar();
  }

  // Starts the client script; its output goes to dir/<name>.out.
  std::optional<platform::ChildProcess> StartClient(const std::string& name,
                                                    std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {FindProgram("python3"), "-c", kClientScript});
    return platform::ChildProcess::Start(
        arguments, {dir_.File(name + ".out"), dir_.File(name + ".err"), false, {}});
  }

  // Runs the client script to its end and returns its output; a failure when it did not
  // end well within the time limit.
  std::string RunClient(const std::string& name, std::vector<std::string> arguments) {
    std::optional<platform::ChildProcess> client = StartClient(name, std::move(arguments));
    EXPECT_TRUE(client) << "python3 could not be started";
    if (!client) return "";
    EXPECT_EQ(client->WaitFor(60s), 0) << platform::ReadFileText(dir_.File(name + ".err"));
    return platform::ReadFileText(dir_.File(name + ".out"));
  }

  // A whole session (see the script) through the proxy at `address`.
  std::string RunSession(const std::string& name, const std::string& login,
                         const std::string& dataMode, const std::string& address = "127.0.0.1") {
    return RunClient(name, {"session", std::to_string(kFtpPort), address, login, dataMode,
                            dir_.File(name + ".down"), dir_.File("upload.dat"), name + ".up"});
  }

  std::optional<FtpServer> server_;
};

TEST_F(Ftp, EveryLoginAndDataModeListsRetrievesAndStoresByteForByte) {
  const std::string download = RandomBytes(3 * 1024 * 1024 + 17, 1);
  const std::string upload = RandomBytes(2 * 1024 * 1024 + 5, 2);
  server_->Add("pub/bin.dat", download);
  server_->Add("pub/empty.dat", "");
  dir_.Write("upload.dat", upload);

  struct Case {
    const char* Login;     // "open" or "user" (USER anonymous@127.0.0.1)
    const char* DataMode;  // what the client asks for before each transfer
    const char* ProxyAddress;
    const char* DataReply;  // how the proxy's answers to it begin
  };
  // The proxy listens on every loopback address; its passive replies name the one dialled.
  const Case cases[] = {
      {"open", "port", "127.0.0.1", "200 PORT command successful"},
      {"user", "pasv", "127.0.0.4", "227 Entering Passive Mode (127,0,0,4,"},
      {"open", "epsv", "127.0.0.1", "229 Entering Extended Passive Mode (|||"},
      // The server's answer: it was sent a PORT naming the proxy.
      {"user", "eprt", "127.0.0.1", "200 PORT command successful"},
  };
  for (const Case& mode : cases) {
    SCOPED_TRACE(std::string(mode.Login) + " " + mode.DataMode);
    const std::string name = std::string(mode.Login) + "-" + mode.DataMode;
    const std::string output = RunSession(name, mode.Login, mode.DataMode, mode.ProxyAddress);
    const std::vector<std::string> replies = LinesStartingWith(output, "reply: ");
    ASSERT_GE(replies.size(), 2u) << output;
    EXPECT_TRUE(replies[0].starts_with("220 Tenvar FTP Proxy server ready. ")) << replies[0];
    // USER name@host is answered by the server itself, which asks for the password.
    EXPECT_TRUE(replies[1].starts_with(
        std::string(mode.Login) == "open" ? "220 127.0.0.1 opened OK." : "331 "))
        << replies[1];

    // Four transfers, each ended by exactly one completion line of the proxy's own, after
    // a data command answered by the proxy itself (passive) or by the server (active).
    std::vector<std::string> completions;
    int dataReplies = 0;
    for (const std::string& reply : replies) {
      if (reply.starts_with("226")) completions.push_back(reply);
      if (reply.starts_with(mode.DataReply)) ++dataReplies;
    }
    EXPECT_EQ(completions, std::vector<std::string>(4, "226 Transfer complete")) << output;
    EXPECT_EQ(dataReplies, 4) << output;

    const std::vector<std::string> listed = LinesStartingWith(output, "listed: ");
    ASSERT_EQ(listed.size(), 2u) << output;
    EXPECT_TRUE(listed[0].ends_with(" bin.dat")) << listed[0];
    EXPECT_TRUE(listed[1].ends_with(" empty.dat")) << listed[1];
    EXPECT_TRUE(platform::ReadFileText(dir_.File(name + ".down")) == download)
        << "download differs";
    EXPECT_TRUE(server_->Content("incoming/" + name + ".up") == upload) << "upload differs";
    EXPECT_EQ(LinesStartingWith(output, "empty: "), std::vector<std::string>{"0 bytes"});
  }

  ASSERT_TRUE(tenvar_->Stop());
  const std::string console = tenvar_->ConsoleSoFar();
  for (const char* line : {"FTP: Connection to 127.0.0.1", "FTP: Retrieval request for pub/bin.dat",
                           "FTP: Storage request for incoming/user-pasv.up",
                           "FTP: Retrieval request for pub/empty.dat"}) {
    EXPECT_NE(console.find(line), std::string::npos) << line << "\n" << console;
  }
  // The server is asked only with PASV (once for each transfer of the passive sessions) and
  // with PORTs naming the proxy, and sees the user without the host the proxy took from it.
  const std::string serverLog = server_->Log();
  EXPECT_NE(serverLog.find("\"PORT 127,0,0,1,"), std::string::npos) << serverLog;
  EXPECT_EQ(Occurrences(serverLog, "\"PASV\""), 8u) << serverLog;
  for (const char* never : {"\"EPSV", "\"EPRT", "\"USER anonymous@"}) {
    EXPECT_EQ(serverLog.find(never), std::string::npos) << never << "\n" << serverLog;
  }
}

TEST_F(Ftp, DataGoesOnlyBetweenTheClientAndTheServer) {
  const std::string download = RandomBytes(1000000, 7);
  server_->Add("pub/bin.dat", download);

  const std::string output = RunClient(
      "guard", {"guard", std::to_string(kFtpPort), server_->LogPath(), dir_.File("guard.down")});
  // A third host named by PORT or EPRT is refused in the service's own tests. A connection to the
  // proxy's data port from elsewhere is closed at once, and the transfer it tried to get into
  // completes all the same, in both directions of set-up.
  EXPECT_EQ(LinesStartingWith(output, "intruder got "), std::vector<std::string>(2, "0 bytes"))
      << output;
  EXPECT_EQ(LinesStartingWith(output, "reply: 226 "),
            std::vector<std::string>(2, "Transfer complete"))
      << output;
  EXPECT_TRUE(platform::ReadFileText(dir_.File("guard.down")) == download + download)
      << "download differs";

  ASSERT_TRUE(tenvar_->Stop());
  const std::string console = tenvar_->ConsoleSoFar();
  EXPECT_EQ(Occurrences(console, "FTP: Refused data connection from 127.0.0.2\n"), 2u) << console;
}

// OPEN looks names up and answers 550 for a server that is not there; one that never
// answers, or a client that stops reading, holds up no other session.
TEST_F(Ftp, OpenWaitsForNoMissingSilentServerOrStalledClientOfAnotherSession) {
  server_->Add("pub/big.dat", RandomBytes(48 * 1024 * 1024, 3));
  server_->Add("pub/bin.dat", RandomBytes(100000, 4));
  server_->Add("pub/empty.dat", "");
  dir_.Write("upload.dat", "a small upload\n");

  // A server whose connections are completed by the kernel but never answered.
  int error = 0;
  const platform::UniqueFd silent = platform::OpenTcpListener(2100, error);
  ASSERT_TRUE(silent.Valid());
  platform::UniqueFd waiting = ConnectTo(kFtpPort);
  ASSERT_TRUE(SendAll(waiting.Get(), "OPEN 127.0.0.1 2100\r\n"));

  std::optional<platform::ChildProcess> stalled =
      StartClient("stalled", {"stall", std::to_string(kFtpPort)});
  ASSERT_TRUE(stalled);
  ASSERT_TRUE(WaitForFileText(dir_.File("stalled.out"), "stalled\n", 20s, stalled->EndFd()))
      << platform::ReadFileText(dir_.File("stalled.err"));

  const std::string output = RunSession("client", "open", "port");
  EXPECT_EQ(LinesStartingWith(output, "reply: 226").size(), 4u) << output;
  EXPECT_TRUE(platform::ReadFileText(dir_.File("client.down")) == server_->Content("pub/bin.dat"));

  // The OPEN to the silent server is still waiting for its greeting.
  bool closed = false;
  const std::string waited = ReadUntilClosed(waiting.Get(), 100ms, &closed);
  EXPECT_FALSE(closed);
  EXPECT_TRUE(waited.starts_with("220 Tenvar FTP Proxy server ready. ")) << waited;
  EXPECT_EQ(waited.find("\r\n"), waited.size() - 2) << waited;

  platform::UniqueFd client = ConnectTo(kFtpPort);
  ASSERT_TRUE(client.Valid());
  // 127.0.0.2 is this namespace's loopback too, but nothing listens there.
  ASSERT_TRUE(SendAll(client.Get(), "OPEN 127.0.0.2\r\nopen localhost\r\nQUIT\r\n"));
  const std::string replies = ReadUntilClosed(client.Get(), 10s, &closed);
  EXPECT_TRUE(closed);
  const std::size_t greetingEnd = replies.find("\r\n") + 2;
  EXPECT_TRUE(replies.substr(greetingEnd)
                  .starts_with("550 Error from origin server\r\n220 localhost opened OK.\r\n221 "))
      << replies;
  EXPECT_EQ(platform::SplitLines(replies).size(), 4u) << replies;
}

TEST_F(Ftp, BrowsersGetFtpFilesAndListingsAsCompleteAnswersAndRefusalsAsBadGateway) {
  const std::string binary = RandomBytes(1000003, 5);
  const std::string blocks = RandomBytes(8192 * 6, 6);
  server_->Add("pub/bin.dat", binary);
  server_->Add("pub/blocks.dat", blocks);
  server_->Add("pub/empty.dat", "");
  server_->Add("pub/notes.txt", "some notes\n");

  // blocks.dat is a whole number of 8 KiB blocks long.
  const std::pair<const char*, std::string> files[] = {{"bin.dat", binary},
                                                       {"blocks.dat", blocks},
                                                       {"empty.dat", ""},
                                                       {"notes.txt", "some notes\n"}};
  for (const auto& [name, content] : files) {
    SCOPED_TRACE(name);
    const CurlResult file = Fetch({FtpServer::Url("/pub/" + std::string(name))});
    EXPECT_EQ(file.ExitCode, 0) << file.Stderr;
    EXPECT_TRUE(file.Body == content) << file.Body.size() << " bytes";
    // The rest of the head is the retrieval's unit test's.
    EXPECT_NE(file.Headers.find("Content-Length: " + std::to_string(content.size()) + "\r\n"),
              std::string::npos)
        << file.Headers;
  }
  const CurlResult listing = Fetch({FtpServer::Url("/pub/")});
  EXPECT_EQ(listing.Status, 200) << listing.Stderr;
  EXPECT_NE(listing.Headers.find("Content-Type: text/plain\r\n"), std::string::npos);
  for (const char* name : {" bin.dat\r\n", " blocks.dat\r\n", " empty.dat\r\n", " notes.txt\r\n"}) {
    EXPECT_NE(listing.Body.find(name), std::string::npos) << name << listing.Body;
  }

  const CurlResult missing = Fetch({FtpServer::Url("/pub/nothing.dat")});
  EXPECT_EQ(missing.Status, 502) << missing.Stderr;
  EXPECT_TRUE(missing.Body.starts_with("550 ")) << missing.Body;
  // vsftpd here takes anonymous logins only.
  const CurlResult login = Fetch({"ftp://ann:secret@127.0.0.1/pub/"});
  EXPECT_EQ(login.Status, 502) << login.Stderr;
  EXPECT_TRUE(login.Body.starts_with("530 ")) << login.Body;
}

// Running out of descriptors is met in the service's own tests; here the office's count of
// idle clients fits under the limit of its small machine.
TEST_F(Ftp, UnderADescriptorLimitOf1024ThreeHundredIdleClientsAreAllGreeted) {
  // Tenvar raised its soft limit to the hard one at start, so both are lowered for it from
  // outside, as a hard limit of 1024 would have left them.
  const rlimit small{1024, 1024};
  ASSERT_EQ(::prlimit(tenvar_->Child().Pid(), RLIMIT_NOFILE, &small, nullptr), 0);
  std::vector<Peer> clients;
  for (int i = 0; i < 300; ++i) {
    clients.emplace_back(ConnectTo(kFtpPort));
    ASSERT_TRUE(clients.back().Line().starts_with("220 Tenvar FTP Proxy server ready. "))
        << "client " << i;
  }
}

}  // namespace
}  // namespace tenvar::e2e
