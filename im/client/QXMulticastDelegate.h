#pragma once
// The ordered list of delegates of one event source, each with the queue its
// calls go to. An event is a member call of the delegate interface D: it is
// posted, in registration order, to the queue of every live delegate, and the
// posted task holds the delegate until the call has run. Delegate methods
// are virtuals with empty bodies, so a delegate that does not implement one
// gets an empty call. Delegates freed since the last event are dropped at the
// next one (not before, so `count` still includes them until then).
//
// One lock guards the list: registrations, removals, counting and posting an
// event (so two events raised on two threads reach every delegate in the
// same order). Posting never waits for a delegate.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "im/client/QXMulticastDelegateEnumerator.h"
#include "im/client/QXMulticastDelegateNode.h"

template <class D>
class QXMulticastDelegate {
 public:
  using Node = QXMulticastDelegateNode<D>;

  QXMulticastDelegate() = default;
  QXMulticastDelegate(const QXMulticastDelegate&) = delete;
  QXMulticastDelegate& operator=(const QXMulticastDelegate&) = delete;
  ~QXMulticastDelegate() { removeAllDelegates(); }

  // Appends a node; a freed delegate or a missing queue adds nothing. The
  // same delegate may be registered more than once (it then hears every
  // event once per node).
  void addDelegate(const std::weak_ptr<D>& delegate, std::shared_ptr<dispatch::Queue> delegateQueue) {
    if (delegate.expired() || !delegateQueue)
      return;
    auto node = std::make_shared<Node>(delegate, std::move(delegateQueue));
    std::lock_guard lk(mu_);
    delegateNodes_.push_back(std::move(node));
  }

  // Removes every node of `delegate` (with a queue, only those on that
  // queue); the removed nodes' delegates are cleared, so enumerators made
  // earlier skip them too.
  void removeDelegate(const D* delegate, const dispatch::Queue* delegateQueue = nullptr) {
    if (!delegate)
      return;
    std::lock_guard lk(mu_);
    for (size_t i = delegateNodes_.size(); i-- > 0;) {
      auto& node = delegateNodes_[i];
      if (node->holds(delegate) && (!delegateQueue || node->delegateQueue().get() == delegateQueue)) {
        node->setDelegate({});
        delegateNodes_.erase(delegateNodes_.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
  }

  void removeAllDelegates() {
    std::lock_guard lk(mu_);
    for (auto& node : delegateNodes_)
      node->setDelegate({});
    delegateNodes_.clear();
  }

  // Every node, freed delegates included.
  uint64_t count() const {
    std::lock_guard lk(mu_);
    return delegateNodes_.size();
  }
  // Live delegates that are a C (or derive from it).
  template <class C>
  uint64_t countOfClass() const {
    std::lock_guard lk(mu_);
    return std::count_if(delegateNodes_.begin(), delegateNodes_.end(), [](const auto& node) {
      return std::dynamic_pointer_cast<C>(node->delegate()) != nullptr;
    });
  }

  // An enumerator over a snapshot of the nodes as they are now.
  QXMulticastDelegateEnumerator<D> delegateEnumerator() const {
    std::lock_guard lk(mu_);
    return QXMulticastDelegateEnumerator<D>(delegateNodes_);
  }

  // Sends the event `method(args...)` to every live delegate on its queue.
  // The arguments are converted to the method's parameter types here, once;
  // the calls for the delegates of one queue travel as one task, which runs
  // them in registration order and holds the delegates and the arguments
  // until they ran.
  template <class... Params, class... Args>
  void invoke(void (D::*method)(Params...), Args&&... args) {
    static_assert(sizeof...(Params) == sizeof...(Args), "an event takes every argument");
    using Call = Delivery<void (D::*)(Params...), std::tuple<std::decay_t<Params>...>>;
    typename Call::Arguments arguments(std::forward<Args>(args)...);
    std::lock_guard lk(mu_);
    bool pruning = false;
    Batches batches;
    for (auto& node : delegateNodes_) {
      auto delegate = node->delegate();
      if (!delegate) {
        pruning = true;
        continue;
      }
      batches.forQueue(node->delegateQueue().get()).add(std::move(delegate));
    }
    // Each task takes the only strong references made here, so a delegate
    // whose owners let go meanwhile is destroyed on its queue, never under
    // this lock (the queue is held by its node and never refuses work).
    batches.forEach([&](dispatch::Queue* queue, QueueDelegates& delegates, bool last) {
      queue->async(Call{method, last ? std::move(arguments) : arguments, std::move(delegates)});
    });
    if (pruning)
      std::erase_if(delegateNodes_, [](const auto& node) { return node->isGone(); });
  }

 private:
  // The live delegates of one queue for one event, in registration order:
  // the first few in place, more in a list.
  class QueueDelegates {
   public:
    void add(std::shared_ptr<D> delegate) {
      if (used_ < kInPlace)
        inPlace_[used_++] = std::move(delegate);
      else
        more_.push_back(std::move(delegate));
    }
    template <class F>
    void forEach(F f) const {
      for (size_t i = 0; i < used_; ++i)
        f(*inPlace_[i]);
      for (auto& delegate : more_)
        f(*delegate);
    }

   private:
    static constexpr size_t kInPlace = 3;
    std::shared_ptr<D> inPlace_[kInPlace];
    size_t used_ = 0;
    std::vector<std::shared_ptr<D>> more_;
  };

  // One queue's task for one event: the method, its arguments and the
  // delegates to call.
  template <class Method, class ArgumentTuple>
  struct Delivery {
    using Arguments = ArgumentTuple;
    Method method;
    Arguments arguments;
    QueueDelegates delegates;
    void operator()() const {
      delegates.forEach([this](D& delegate) {
        std::apply([&](const auto&... a) { (delegate.*method)(a...); }, arguments);
      });
    }
  };

  // The delegates of one event grouped by queue, queues in the order their
  // first delegate appears: the first queue in place (the usual case),
  // others in a list.
  class Batches {
   public:
    QueueDelegates& forQueue(dispatch::Queue* queue) {
      if (!firstQueue_ || firstQueue_ == queue) {
        firstQueue_ = queue;
        return first_;
      }
      for (auto& batch : more_)
        if (batch.first == queue)
          return batch.second;
      return more_.emplace_back(queue, QueueDelegates()).second;
    }
    // f(queue, delegates, whether it is the last batch).
    template <class F>
    void forEach(F f) {
      if (!firstQueue_)
        return;
      f(firstQueue_, first_, more_.empty());
      for (size_t i = 0; i < more_.size(); ++i)
        f(more_[i].first, more_[i].second, i + 1 == more_.size());
    }

   private:
    dispatch::Queue* firstQueue_ = nullptr;
    QueueDelegates first_;
    std::vector<std::pair<dispatch::Queue*, QueueDelegates>> more_;
  };

  mutable std::mutex mu_;
  std::vector<std::shared_ptr<Node>> delegateNodes_;
};
