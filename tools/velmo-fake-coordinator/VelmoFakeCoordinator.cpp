// velmo-fake-coordinator: a coordinator for tests and demos on 127.0.0.1.
//
//   velmo-fake-coordinator [--task INDEX:TICKET]... [--status TYPE=N]... [--mapping TEXT] [--notask-when-empty 1]
//
// Writes {"port":N} as its first line, then one JSON line per frame.
// Commands on standard input, one a line: "task INDEX TICKET",
// "abort TASK REASON", "quitnow", "queue", "quit". It runs until "quit",
// SIGINT or SIGTERM; the end of standard input ends only the commands.
// With --notask-when-empty 1 it also ends once a processor has said
// goodbye (BYE without restart) and no processor is connected any more.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <iostream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "FakeCoordinator.h"
#include "ToolCommandLine.h"

namespace {

const char kUsage[] =
    "usage: velmo-fake-coordinator [--task INDEX:TICKET]... [--status TYPE=N]... [--mapping TEXT]\n"
    "                              [--notask-when-empty 1]\n"
    "  --task INDEX:TICKET      queues a task of the service INDEX (the processor's order of services)\n"
    "  --status TYPE=N          answers frames of TYPE (HELLO, REGISTER, STATUS, TASKMSG, OPCON, FINISH) with N\n"
    "  --mapping TEXT           the text answered to a registration\n"
    "  --notask-when-empty 1    answers \"no task\" at once when the queue is empty, and ends once\n"
    "                           the processors have left (BYE without restart)\n"
    "Prints {\"port\":N}, then one JSON line per frame. Commands on standard input, one a line:\n"
    "  task INDEX TICKET | abort TASK REASON | quitnow | queue | quit\n";

int Usage(const std::string& problem) { return toolcli::UsageError("velmo-fake-coordinator", problem, kUsage); }

bool ParseNumber(const std::string& text, int32_t& value)
{
    try {
        size_t used = 0;
        long number = std::stol(text, &used);
        value = static_cast<int32_t>(number);
        return used == text.size() && number == value;
    } catch (const std::exception&) {
        return false;
    }
}

void RunCommand(FakeCoordinator& fake, const std::string& line, bool& quit)
{
    std::istringstream in(line);
    std::string command;
    in >> command;
    if (command == "task") {
        int32_t index = 0;
        std::string ticket;
        in >> index >> ticket;
        fake.AddTask(index, ticket);
    } else if (command == "abort") {
        int32_t task = 0;
        std::string reason;
        in >> task;
        std::getline(in >> std::ws, reason);
        fake.SendAbort(task, reason);
    } else if (command == "quitnow") {
        fake.SendQuitNow();
    } else if (command == "queue") {
        nlohmann::json queue = fake.Queue();
        std::cout << nlohmann::json{{"queue", queue}}.dump() << std::endl;
    } else if (command == "quit") {
        quit = true;
    } else if (!command.empty()) {
        std::cerr << "velmo-fake-coordinator: unknown command: " << command << std::endl;
    }
}

// Ends the program (as SIGTERM does) once every processor has left; stops
// waiting when the program ends otherwise.
class LeaveWatch {
public:
    explicit LeaveWatch(FakeCoordinator& fake) : m_fake(fake), m_thread([this] { Watch(); }) {}
    ~LeaveWatch()
    {
        m_ending = true;
        m_fake.WakeWaiters();
        m_thread.join();
    }
    LeaveWatch(const LeaveWatch&) = delete;
    LeaveWatch& operator=(const LeaveWatch&) = delete;

private:
    void Watch()
    {
        bool left = false;
        const auto done = [&](const std::vector<nlohmann::json>& frames) {
            left = EveryProcessorLeft(frames);
            return left || m_ending;
        };
        while (!m_fake.WaitFor(done, 3600000)) {
        }
        if (left && !m_ending) {
            kill(getpid(), SIGTERM);
        }
    }

    // Whether a processor has left for good (BYE without restart) and every
    // connection has closed since; takes in only the frames that came after
    // those of the last call.
    bool EveryProcessorLeft(const std::vector<nlohmann::json>& frames)
    {
        for (; m_seen < frames.size(); ++m_seen) {
            Take(frames[m_seen]);
        }
        return m_left && m_open.empty();
    }

    void Take(const nlohmann::json& frame)
    {
        if (frame["dir"] != "in") {
            return;
        }
        const int connection = frame["conn"].get<int>();
        if (frame["type"] == "CLOSED") {
            m_open.erase(connection);
            return;
        }
        m_open.insert(connection);
        m_left = m_left || (frame["type"] == "BYE" && frame.value("restart", 1) == 0);
    }

    FakeCoordinator& m_fake;
    std::atomic<bool> m_ending{false};
    // What the frames seen so far tell, kept by the watching thread alone.
    size_t m_seen = 0;
    std::set<int> m_open;
    bool m_left = false;
    std::thread m_thread;
};

}  // namespace

int main(int argc, char** argv)
{
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    FakeCoordinator fake(&std::cout);
    bool endWhenLeft = false;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        if (toolcli::IsHelp(option)) {
            return toolcli::PrintUsage(kUsage);
        }
        if (option != "--task" && option != "--status" && option != "--notask-when-empty" && option != "--mapping") {
            return Usage("unknown option " + option);
        }
        if (i + 1 >= argc) {
            return Usage("missing value after " + option);
        }
        std::string value = argv[++i];
        size_t split = value.find(option == "--task" ? ':' : '=');
        int32_t number = 0;
        if (option == "--task" && split != std::string::npos && ParseNumber(value.substr(0, split), number)) {
            fake.AddTask(number, value.substr(split + 1));
        } else if (option == "--status" && split != std::string::npos && ParseNumber(value.substr(split + 1), number)) {
            fake.SetStatus(value.substr(0, split), number);
        } else if (option == "--notask-when-empty") {
            endWhenLeft = value == "1";
            fake.SetNoTaskWhenEmpty(endWhenLeft);
        } else if (option == "--mapping") {
            fake.SetMappingText(value);
        } else {
            return Usage("bad option " + option + " " + value);
        }
    }
    std::cout << nlohmann::json{{"port", fake.Port()}}.dump() << std::endl;

    std::thread commands([&fake] {
        std::string line;
        bool quit = false;
        while (!quit && std::getline(std::cin, line)) {
            RunCommand(fake, line, quit);
        }
        if (quit) {
            kill(getpid(), SIGTERM);
        }
    });
    commands.detach();
    std::unique_ptr<LeaveWatch> watch = endWhenLeft ? std::make_unique<LeaveWatch>(fake) : nullptr;
    int received = 0;
    sigwait(&stopSignals, &received);
    return 0;
}
