/*
 * Keeps two queues, one of operations to call by name and one of sequences to resume, each entry
 * stamped with a due time and a running number. Names are resolved by letting the behaviour
 * describe itself to a visitor that remembers the match. The two run functions move due entries
 * out of their queue, sort them and fire them, so setTime has to come first for a frame to see its
 * new time.
 */
#include "engine/scheduler.h"

#include "engine/world.h"

#include <algorithm>
#include <stdexcept>

namespace hop {

namespace {

// Finds a named operation or sequence among a behaviour's declarations.
class FindNamed final : public Fields {
public:
    explicit FindNamed(std::string name) : name_(std::move(name)) {}
    using Fields::field;
    // Without a match the function stays empty, which is how callers recognise an unknown name. If
    // a name is declared twice, the later one wins.
    void operation(const char* name, const std::function<void()>& call) override {
        if (name_ == name) operation_ = call;
    }
    void sequence(const char* name, const std::function<Sequence()>& start) override {
        if (name_ == name) sequence_ = start;
    }
    std::function<void()> operation_;
    std::function<Sequence()> sequence_;

private:
    std::string name_;
};

// With the tolerance of 1e-7, an entry due at 1.0 already fires when the summed clock reads
// 0.99999995.
bool due(double at, double now) { return at <= now + kTimeEpsilon; }

} // namespace

bool Scheduler::declares(Behaviour& owner, const std::string& operation) {
    FindNamed find(operation);
    owner.describe(find);
    return static_cast<bool>(find.operation_);
}

bool Scheduler::call(Behaviour& owner, const std::string& operation) {
    FindNamed find(operation);
    owner.describe(find);
    if (!find.operation_) return false;
    find.operation_();
    return true;
}

void Scheduler::invoke(Behaviour& owner, const char* operation, float delaySeconds) {
    // A wrong name throws here, at the request. Only the name is stored, so it is looked up again
    // when the operation fires.
    if (!declares(owner, operation))
        throw std::invalid_argument(owner.type().name + " has no operation named \"" + operation +
                                    "\" to schedule");
    operations_.push_back({now_ + delaySeconds, nextOrder_++, owner.object(), &owner, operation});
}

void Scheduler::startSequence(Behaviour& owner, const char* sequence) {
    FindNamed find(sequence);
    owner.describe(find);
    if (!find.sequence_)
        throw std::invalid_argument(owner.type().name + " has no sequence named \"" + sequence +
                                    "\" to start");
    Sequence resume = find.sequence_();
    // A sequence runs up to its first wait at once, like any routine that is called.
    std::optional<float> wait = resume();
    // An empty wait means the sequence has already ended, so nothing is queued.
    if (wait) sequences_.push_back({now_ + *wait, nextOrder_++, owner.object(), std::move(resume)});
}

void Scheduler::runDueOperations() {
    // Operations scheduled while these run wait for a later frame, even with delay 0.
    std::vector<Operation> ready;
    std::erase_if(operations_, [&](Operation& op) {
        if (!world_.alive(op.object)) return true; // its object is gone: it never runs
        if (!due(op.due, now_)) return false;
        ready.push_back(std::move(op));
        return true;
    });
    // The running number settles ties: two entries due at 2.0 fire in the order they were queued.
    std::sort(ready.begin(), ready.end(), [](const Operation& a, const Operation& b) {
        return a.due != b.due ? a.due < b.due : a.order < b.order;
    });
    for (Operation& op : ready) {
        // An operation fired earlier in this pass may have destroyed this object, so check again
        // before following the owner pointer.
        if (!world_.alive(op.object)) continue;
        call(*op.owner, op.name);
    }
}

void Scheduler::runDueSequences() {
    std::vector<RunningSequence> ready;
    std::erase_if(sequences_, [&](RunningSequence& s) {
        if (!world_.alive(s.object)) return true;
        if (!due(s.due, now_)) return false;
        ready.push_back(std::move(s));
        return true;
    });
    std::sort(ready.begin(), ready.end(), [](const RunningSequence& a, const RunningSequence& b) {
        return a.due != b.due ? a.due < b.due : a.order < b.order;
    });
    for (RunningSequence& s : ready) {
        if (!world_.alive(s.object)) continue;
        std::optional<float> wait = s.resume();
        // The next wait counts from the current time, not from the due time: due at 1.00 but
        // resumed at 1.01, a wait of 0.5 ends at 1.51.
        if (wait) sequences_.push_back({now_ + *wait, nextOrder_++, s.object, std::move(s.resume)});
    }
}

void Scheduler::clear() {
    operations_.clear();
    sequences_.clear();
}

} // namespace hop
