#include "platform/FtpClient.h"

#include <sys/socket.h>

#include <algorithm>
#include <utility>

#include "platform/Error.h"
#include "platform/SecretBox.h"

namespace kortel::platform {

namespace {

// Large enough that a fast loopback or LAN transfer is not held back by the calls per
// piece, small enough to cost nothing.
constexpr size_t kDataBufferSize = 256 * 1024;

// What an upload sends within one time-out at least, so that a slow server is told from one
// that stopped taking data.
constexpr size_t kSendSlice = 64 * 1024;

// What a user behind NAT or a firewall can do when the server cannot connect back.
constexpr const char* kPassiveHint =
    ". Если компьютер за NAT или сетевым экраном, включите «Пассивный режим» на странице "
    "«Интернет» в установках";

// Wipes a text that may have held a password when it goes, however its scope ends.
class WipedWhenDone {
public:
    explicit WipedWhenDone(std::string& text) : text_(text) {}
    ~WipedWhenDone() { WipeSecret(text_); }
    WipedWhenDone(const WipedWhenDone&) = delete;
    WipedWhenDone& operator=(const WipedWhenDone&) = delete;

private:
    std::string& text_;
};

std::string VerbOf(std::string_view line) {
    const size_t blank = line.find(' ');
    return std::string(line.substr(0, blank));
}

} // namespace

std::string PortCommand(const SocketAddress& listening) {
    const std::string port = std::to_string(listening.port);
    if (listening.family == AF_INET6)
        return "EPRT |2|" + listening.ip + "|" + port + "|";
    std::string command = "PORT ";
    for (const char c : listening.ip)
        command += c == '.' ? ',' : c;
    return command + "," + std::to_string(listening.port >> 8) + "," +
           std::to_string(listening.port & 0xFF);
}

FtpClient::FtpClient(SocketCalls& calls) : calls_(calls) {}

FtpClient::~FtpClient() {
    Close();
}

std::string FtpClient::Label() const {
    std::string label = "FTP-сервер " + serverName_;
    if (!verb_.empty())
        label += " (" + verb_ + ")";
    return label;
}

FtpReply FtpClient::Connect(const std::string& host, uint16_t port) {
    Close();
    host_ = host;
    serverName_ = (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" +
                  std::to_string(port);
    verb_.clear();
    try {
        control_ = Connection(calls_, ConnectTcp(calls_, host, port, ReplyDeadline(), Label()));
        lastCommand_ = Clock::now();
        return ReadReply();
    } catch (...) {
        Close();
        throw;
    }
}

void FtpClient::Attach(Socket control, std::string serverName) {
    Close();
    control_ = Connection(calls_, std::move(control));
    serverName_ = std::move(serverName);
}

void FtpClient::SecureControl(const std::string& trustedFingerprint) {
    const FtpReply reply = Command("AUTH TLS");
    try {
        if (reply.code != 234)
            throw Error(Label() + ": сервер не включает шифрование TLS: " + reply.Printable());
        tls_ = std::make_unique<TlsClientContext>();
        control_.StartTls(*tls_, TlsRole::Control, host_, ReplyDeadline(), Label());
        const TlsStream& stream = *control_.Tls();
        // Nothing has gone over the connection yet but the handshake: no login reaches a
        // server whose certificate is not accepted.
        if (!stream.Verified() && stream.Fingerprint() != trustedFingerprint)
            throw UntrustedCertificateError(serverName_, stream.Fingerprint(), stream.Problem());
        fingerprint_ = stream.Fingerprint();
    } catch (...) {
        Close();
        throw;
    }
}

void FtpClient::ProtectData() {
    FtpReply reply = Command("PBSZ 0");
    if (reply.code == 200)
        reply = Command("PROT P");
    if (reply.code != 200) {
        const std::string text =
            Label() + ": сервер не шифрует соединения данных: " + reply.Printable();
        Close();
        throw Error(text);
    }
    protectData_ = true;
}

bool FtpClient::IsOpen() {
    if (!control_.IsOpen())
        return false;
    reader_.Clear();
    if (control_.DrainAndCheckClosed()) {
        Close();
        return false;
    }
    return true;
}

void FtpClient::CheckLine(std::string_view line) const {
    if (line.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
        throw Error(Label() + ": недопустимый символ в команде " + VerbOf(line));
    if (!control_.IsOpen())
        throw Error("Нет соединения с FTP-сервером");
}

void FtpClient::SendLine(std::string_view line) {
    CheckLine(line);
    verb_ = VerbOf(line);
    reader_.Clear(); // what came before this command answers nothing we will ask
    lastCommand_ = Clock::now();
    // Built in one buffer of its final size and wiped after: the line may be PASS.
    std::string wire;
    const WipedWhenDone wipe(wire);
    wire.reserve(line.size() + 2);
    wire.append(line).append("\r\n");
    try {
        control_.SendAll(wire, ReplyDeadline(), Label());
    } catch (...) {
        Close();
        throw;
    }
}

void FtpClient::Send(std::string_view line) {
    SendLine(line);
}

FtpReply FtpClient::Command(std::string_view line) {
    SendLine(line);
    return ReadReply();
}

FtpReply FtpClient::ReadReply() {
    return ReadReplyUntil(ReplyDeadline());
}

// The next reply among the bytes received so far, without waiting for more.
std::optional<FtpReply> FtpClient::TakeReceivedReply() {
    FtpReply reply;
    switch (reader_.Take(reply)) {
    case FtpReplyReader::State::Complete:
        return reply;
    case FtpReplyReader::State::Malformed:
        throw Error(Label() + ": непонятный ответ сервера");
    case FtpReplyReader::State::TooLong:
        throw Error(Label() + ": слишком длинный ответ сервера");
    case FtpReplyReader::State::Incomplete:
        break;
    }
    return std::nullopt;
}

FtpReply FtpClient::ReadReplyUntil(Deadline deadline) {
    if (!control_.IsOpen())
        throw Error("Нет соединения с FTP-сервером");
    try {
        char buffer[4096];
        for (;;) {
            if (std::optional<FtpReply> reply = TakeReceivedReply())
                return std::move(*reply);
            const size_t got = control_.ReceiveSome(buffer, sizeof buffer, deadline, Label());
            if (got == 0)
                throw Error(Label() + ": сервер закрыл соединение");
            reader_.Add(std::string_view(buffer, got));
        }
    } catch (...) {
        Close();
        throw;
    }
}

std::optional<FtpReply> FtpClient::ReadReplyWithin(std::chrono::milliseconds wait) {
    if (!control_.IsOpen())
        return std::nullopt;
    try {
        return ReadReplyUntil(calls_.Now() + wait);
    } catch (const Error&) {
        return std::nullopt; // the connection is closed already
    }
}

FtpReply FtpClient::Login(std::string_view user, std::string_view password) {
    FtpReply reply = Command("USER " + std::string(user));
    if (reply.code == 331) {
        std::string line;
        const WipedWhenDone wipe(line);
        line.reserve(5 + password.size());
        line.append("PASS ").append(password);
        reply = Command(line);
    }
    return reply;
}

void FtpClient::ActiveModeFailed(const std::string& what) {
    throw Error(Label() + ": " + what + kPassiveHint);
}

uint16_t FtpClient::AskPassivePort(int family) {
    if (!epsvRefused_) {
        const FtpReply reply = Command("EPSV");
        if (reply.code == 229) {
            if (const auto port = ExtendedPassivePort(reply))
                return *port;
            throw Error(Label() + ": непонятный ответ сервера: " + reply.Printable());
        }
        // 500 to 504: the server does not know EPSV. Anything else is a refusal that PASV
        // would meet as well.
        if (reply.code < 500 || reply.code > 504)
            throw Error(Label() + ": сервер не открыл пассивный порт: " + reply.Printable());
        epsvRefused_ = true;
    }
    if (family == AF_INET6)
        throw Error(Label() + ": сервер не знает EPSV, без которого пассивный режим по IPv6 "
                              "невозможен");
    const FtpReply reply = Command("PASV");
    const auto port = reply.code == 227 ? PassivePort(reply) : std::nullopt;
    if (!port)
        throw Error(Label() + ": сервер не открыл пассивный порт: " + reply.Printable());
    return *port;
}

void FtpClient::OfferDataConnection(DataOffer& offer) {
    const SocketAddress server = PeerAddress(control_.Raw());
    offer.serverIp = server.ip;
    if (passive_) {
        const uint16_t port = AskPassivePort(server.family);
        offer.connected = ConnectTcp(calls_, server.ip, port, ReplyDeadline(), Label());
        return;
    }
    offer.listener = ListenOn(LocalAddress(control_.Raw()), Label());
    const FtpReply reply = Command(PortCommand(LocalAddress(offer.listener)));
    if (reply.code != 200)
        ActiveModeFailed("сервер не принял порт данных (активный режим): " + reply.Printable());
}

Connection FtpClient::TakeDataConnection(DataOffer& offer, bool finalReplyCame) {
    Socket socket;
    if (passive_) {
        socket = std::move(offer.connected);
    } else if (finalReplyCame) {
        // The server has made the connection already or given up: it is there or never.
        socket = AcceptWaiting(offer.listener, offer.serverIp, Label());
    } else if (!control_.HasPending()) {
        std::optional<Socket> accepted = AcceptFrom(calls_, offer.listener, offer.serverIp,
                                                    control_.Raw().Fd(), ReplyDeadline(), Label());
        if (!accepted)
            ActiveModeFailed("сервер не открыл соединение данных (активный режим)");
        socket = std::move(*accepted); // empty when the server replied instead
    }
    offer.listener.Close();
    Connection data(calls_, std::move(socket));
    if (data.IsOpen() && protectData_) {
        data.StartTls(*tls_, TlsRole::Data, host_, ReplyDeadline(), Label());
        if (data.Tls()->Fingerprint() != fingerprint_)
            throw Error(Label() + ": соединение данных предъявило чужой сертификат");
    }
    return data;
}

FtpReply FtpClient::TransferData(std::string_view command,
                                 const std::function<void(Connection&)>& move) {
    CheckLine(command);
    try {
        DataOffer offer;
        OfferDataConnection(offer);
        FtpReply reply = Command(command);
        if (!reply.IsPreliminary()) {
            if (reply.code == 425 && !passive_)
                ActiveModeFailed("сервер не смог открыть соединение данных (активный режим): " +
                                 reply.Printable());
            return reply;
        }
        // The final reply may have come in the same packet as the first one ("150", then
        // "425" or "226"). The server has then given up the data connection or made it
        // already, and the control connection will not stir again: waiting for either
        // would only run into the time-out.
        std::optional<FtpReply> finalReply;
        while (!finalReply) {
            std::optional<FtpReply> next = TakeReceivedReply();
            if (!next)
                break;
            if (!next->IsPreliminary())
                finalReply = std::move(next);
        }
        if (!finalReply || finalReply->IsPositive()) {
            Connection data = TakeDataConnection(offer, finalReply.has_value());
            if (data.IsOpen())
                move(data);
        }
        if (!finalReply) {
            // Due within one time-out however many preliminary replies the server sends.
            const Deadline deadline = ReplyDeadline();
            for (;;) {
                reply = ReadReplyUntil(deadline);
                if (!reply.IsPreliminary())
                    break;
                if (calls_.Now() >= deadline)
                    throw Error(Label() + ": время ожидания ответа истекло");
            }
            finalReply = std::move(reply);
        }
        if (finalReply->code == 425 && !passive_)
            ActiveModeFailed("сервер не смог открыть соединение данных (активный режим): " +
                             finalReply->Printable());
        return std::move(*finalReply);
    } catch (...) {
        Close();
        throw;
    }
}

void FtpClient::Stalled() {
    const auto seconds = (replyTimeout_.count() + 999) / 1000;
    throw Error(Label() + ": передача данных остановилась: за " + std::to_string(seconds) +
                " с не передано ни одного байта");
}

FtpReply FtpClient::ReceiveData(std::string_view command,
                                const std::function<void(std::string_view)>& sink) {
    return TransferData(command, [&](Connection& data) {
        std::string buffer(kDataBufferSize, '\0');
        try {
            for (;;) {
                // The time-out runs from the last piece, so a slow server is no stalled one.
                const size_t got =
                    data.ReceiveSome(buffer.data(), buffer.size(), ReplyDeadline(), Label());
                if (got == 0)
                    break;
                sink(std::string_view(buffer.data(), got));
                calls_.TickIfDue();
            }
        } catch (const TimedOutError&) {
            Stalled();
        }
        data.FinishReceiving(ReplyDeadline());
    });
}

FtpReply FtpClient::SendData(std::string_view command,
                             const std::function<size_t(char*, size_t)>& source) {
    return TransferData(command, [&](Connection& data) {
        std::string buffer(kDataBufferSize, '\0');
        try {
            for (;;) {
                const size_t got = source(buffer.data(), buffer.size());
                if (got == 0)
                    break;
                // Each slice has the time-out of its own, so a server that takes the data
                // slowly is no stalled one.
                for (size_t sent = 0; sent < got; sent += kSendSlice) {
                    const size_t size = std::min(kSendSlice, got - sent);
                    data.SendAll(std::string_view(buffer.data() + sent, size), ReplyDeadline(),
                                 Label());
                }
                calls_.TickIfDue();
            }
        } catch (const TimedOutError&) {
            Stalled();
        }
        if (!data.FinishSending(replyTimeout_))
            Stalled();
    });
}

void FtpClient::Close() {
    control_.Close();
    tls_.reset();
    reader_.Clear();
    fingerprint_.clear();
    protectData_ = false;
    epsvRefused_ = false;
}

} // namespace kortel::platform
