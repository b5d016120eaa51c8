#include "platform/FtpClient.h"

#include <sys/socket.h>

#include <utility>

#include "platform/Error.h"

namespace kortel::platform {

namespace {

constexpr size_t kDataBufferSize = 64 * 1024;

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

std::string FtpClient::Label() const {
    std::string label = "FTP-сервер " + serverName_;
    if (!verb_.empty())
        label += " (" + verb_ + ")";
    return label;
}

FtpReply FtpClient::Connect(const std::string& host, uint16_t port) {
    Close();
    serverName_ = (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" +
                  std::to_string(port);
    verb_.clear();
    try {
        control_ = ConnectTcp(calls_, host, port, ReplyDeadline(), Label());
        return ReadReply();
    } catch (...) {
        Close();
        throw;
    }
}

void FtpClient::Attach(Socket control, std::string serverName) {
    Close();
    control_ = std::move(control);
    serverName_ = std::move(serverName);
}

bool FtpClient::IsOpen() {
    if (!control_.IsOpen())
        return false;
    reader_.Clear();
    if (DrainAndCheckClosed(calls_, control_)) {
        Close();
        return false;
    }
    return true;
}

void FtpClient::SendLine(std::string_view line) {
    if (line.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
        throw Error(Label() + ": недопустимый символ в команде " + VerbOf(line));
    if (!control_.IsOpen())
        throw Error("Нет соединения с FTP-сервером");
    verb_ = VerbOf(line);
    reader_.Clear(); // what came before this command answers nothing we will ask
    try {
        SendAll(calls_, control_, std::string(line) + "\r\n", ReplyDeadline(), Label());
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
            const size_t got =
                ReceiveSome(calls_, control_, buffer, sizeof buffer, deadline, Label());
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
        return ReadReplyUntil(Clock::now() + wait);
    } catch (const Error&) {
        return std::nullopt; // the connection is closed already
    }
}

bool FtpClient::Login(std::string_view user, std::string_view password) {
    FtpReply reply = Command("USER " + std::string(user));
    if (reply.code == 331)
        reply = Command("PASS " + std::string(password));
    return reply.code == 230 || reply.code == 202;
}

FtpReply FtpClient::ReceiveData(std::string_view command,
                                const std::function<void(std::string_view)>& sink) {
    if (command.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
        throw Error(Label() + ": недопустимый символ в команде " + VerbOf(command));
    if (!control_.IsOpen())
        throw Error("Нет соединения с FTP-сервером");
    try {
        const SocketAddress server = PeerAddress(control_);
        Socket listener = ListenOn(LocalAddress(control_), Label());
        FtpReply reply = Command(PortCommand(LocalAddress(listener)));
        if (reply.code != 200)
            return reply;
        reply = Command(command);
        if (!reply.IsPreliminary())
            return reply;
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
        Socket data = finalReply ? AcceptWaiting(listener, server.ip, Label())
                                 : AcceptFrom(calls_, listener, server.ip, control_.Fd(),
                                              ReplyDeadline(), Label());
        listener.Close();
        if (data.IsOpen()) {
            std::string buffer(kDataBufferSize, '\0');
            for (;;) {
                const size_t got = ReceiveSome(calls_, data, buffer.data(), buffer.size(),
                                               ReplyDeadline(), Label());
                if (got == 0)
                    break;
                sink(std::string_view(buffer.data(), got));
            }
            data.Close();
        }
        if (finalReply)
            return std::move(*finalReply);
        // The final reply is due within one time-out however many preliminary replies the
        // server sends before it.
        const Deadline deadline = ReplyDeadline();
        for (;;) {
            reply = ReadReplyUntil(deadline);
            if (!reply.IsPreliminary())
                return reply;
            if (Clock::now() >= deadline)
                throw Error(Label() + ": время ожидания ответа истекло");
        }
    } catch (...) {
        Close();
        throw;
    }
}

void FtpClient::Close() {
    control_.Close();
    reader_.Clear();
}

} // namespace kortel::platform
