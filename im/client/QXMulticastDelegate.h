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
    lastBatches_.clear();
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
    lastBatches_.clear();
  }

  void removeAllDelegates() {
    std::lock_guard lk(mu_);
    for (auto& node : delegateNodes_)
      node->setDelegate({});
    delegateNodes_.clear();
    lastBatches_.clear();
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
    Batch first;
    std::vector<Batch> more;
    if (!reuseLastBatches(first, more)) {
      // What was taken of the last batches is let go only once the new ones
      // hold the same delegates, so that frees none of them here.
      Batch taken = std::move(first);
      std::vector<Batch> takenMore;
      takenMore.swap(more);
      makeBatches(first, more);
    }
    // Each task holds its batch, so a delegate whose owners let go meanwhile
    // is destroyed on its queue, never under this lock (the queue is held by
    // its node and never refuses work).
    if (!first)
      return;
    auto post = [&](Batch& batch, bool last) {
      dispatch::Queue* queue = batch->queue;
      queue->async(Call{method, last ? std::move(arguments) : arguments, std::move(batch)});
    };
    post(first, more.empty());
    for (size_t i = 0; i < more.size(); ++i)
      post(more[i], i + 1 == more.size());
  }

 private:
  // The live delegates of one queue, held strongly, in registration order.
  // Shared, unchanged, by the tasks of the events that use it.
  struct QueueDelegates {
    dispatch::Queue* queue = nullptr;
    std::vector<std::shared_ptr<D>> delegates;
  };
  using Batch = std::shared_ptr<const QueueDelegates>;

  // One queue's task for one event: the method, its arguments and the
  // delegates to call.
  template <class Method, class ArgumentTuple>
  struct Delivery {
    using Arguments = ArgumentTuple;
    Method method;
    Arguments arguments;
    Batch batch;
    void operator()() const {
      for (auto& delegate : batch->delegates)
        std::apply([&](const auto&... a) { ((*delegate).*method)(a...); }, arguments);
    }
  };

  // The batches of the previous event serve again while a task still holds
  // each of them: then every delegate in them is alive (held by that task),
  // and since no registration changed (a change forgets them), walking the
  // nodes would make the same batches. Otherwise the nodes are walked.
  bool reuseLastBatches(Batch& first, std::vector<Batch>& more) {
    if (lastBatches_.empty())
      return false;
    first = lastBatches_.front().lock();
    if (!first)
      return false;
    for (size_t i = 1; i < lastBatches_.size(); ++i) {
      auto batch = lastBatches_[i].lock();
      if (!batch)
        return false;
      more.push_back(std::move(batch));
    }
    return true;
  }

  // Groups the live delegates by queue, queues in the order their first
  // delegate appears, and drops the nodes of freed delegates.
  void makeBatches(Batch& first, std::vector<Batch>& more) {
    lastBatches_.clear();
    std::vector<std::shared_ptr<QueueDelegates>> made;
    bool pruning = false;
    for (auto& node : delegateNodes_) {
      auto delegate = node->delegate();
      if (!delegate) {
        pruning = true;
        continue;
      }
      dispatch::Queue* queue = node->delegateQueue().get();
      auto it = std::find_if(made.begin(), made.end(),
                             [queue](const auto& batch) { return batch->queue == queue; });
      if (it == made.end()) {
        made.push_back(std::make_shared<QueueDelegates>());
        made.back()->queue = queue;
        it = made.end() - 1;
      }
      (*it)->delegates.push_back(std::move(delegate));
    }
    if (pruning)
      std::erase_if(delegateNodes_, [](const auto& node) { return node->isGone(); });
    for (auto& batch : made) {
      lastBatches_.emplace_back(batch);
      if (!first)
        first = std::move(batch);
      else
        more.push_back(std::move(batch));
    }
  }

  mutable std::mutex mu_;
  std::vector<std::shared_ptr<Node>> delegateNodes_;
  // The batches the last event was sent with, one per queue in order.
  std::vector<std::weak_ptr<const QueueDelegates>> lastBatches_;
};
