#pragma once
// Scheduled operations by name and timed sequences, fired in the frame their time comes.

#include "platform/behaviour.h"
#include "platform/services.h"

#include <string>
#include <vector>

namespace hop {

class World;

class Scheduler final : public Timers {
public:
    explicit Scheduler(World& world) : world_(world) {}

    // Throws std::invalid_argument for a name the behaviour does not declare.
    void invoke(Behaviour& owner, const char* operation, float delaySeconds) override;
    void startSequence(Behaviour& owner, const char* sequence) override;

    void setTime(double now) { now_ = now; }
    void runDueOperations(); // operations whose time has come, in the order they fall due
    void runDueSequences();
    void clear();
    std::size_t pendingCount() const { return operations_.size() + sequences_.size(); }

    // Calls a named operation now; false when the behaviour has none by that name.
    static bool call(Behaviour& owner, const std::string& operation);
    static bool declares(Behaviour& owner, const std::string& operation);

private:
    struct Operation {
        double due;
        std::uint64_t order;
        Object object;
        Behaviour* owner;
        std::string name;
    };
    struct RunningSequence {
        double due;
        std::uint64_t order;
        Object object;
        Sequence resume;
    };

    World& world_;
    double now_ = 0;
    std::uint64_t nextOrder_ = 0;
    std::vector<Operation> operations_;
    std::vector<RunningSequence> sequences_;
};

// Simulated time is summed in small steps; this keeps 300 steps of 1/300 s at 1 s.
constexpr double kTimeEpsilon = 1e-7;

} // namespace hop
