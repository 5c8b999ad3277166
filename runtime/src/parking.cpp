// Keeping and dropping what waits on a runtime's context.
#include "larkspan/runtime/parking.h"

#include <vector>

namespace larkspan::runtime::detail {

asio::execution_context::id Parking::id;

Parking::~Parking() {
  close();
}

// Links the entry at the head of the list, which then owns it through kept_. Once closed it
// refuses and returns false; an entry already kept stays where it is and counts as kept.
bool Parking::keep(std::shared_ptr<Entry> entry) {
  std::lock_guard lock(mutex_);
  if (closed_) return false;
  Entry& e = *entry;
  if (e.kept_ != nullptr) return true;
  e.kept_ = std::move(entry);
  e.prev_ = nullptr;
  e.next_ = first_;
  if (first_ != nullptr) first_->prev_ = &e;
  first_ = &e;
  return true;
}

// The caller holds mutex_. Returns the list's owning pointer, or null when the entry was not kept,
// so that the entry is released only after the lock.
std::shared_ptr<Parking::Entry> Parking::unlink(Entry& entry) {
  if (entry.kept_ == nullptr) return nullptr;
  if (entry.prev_ != nullptr) entry.prev_->next_ = entry.next_;
  if (entry.next_ != nullptr) entry.next_->prev_ = entry.prev_;
  if (first_ == &entry) first_ = entry.next_;
  entry.prev_ = entry.next_ = nullptr;
  return std::move(entry.kept_);
}

void Parking::forget(Entry& entry) {
  std::shared_ptr<Entry> released;
  // Declared after `released`, so the lock is released before the entry can be destroyed.
  std::lock_guard lock(mutex_);
  released = unlink(entry);
}

void Parking::close() {
  std::vector<std::shared_ptr<Entry>> dropped;
  {
    std::lock_guard lock(mutex_);
    // Set under the same lock as the drain, so no keep() can add an entry after it.
    closed_ = true;
    while (first_ != nullptr) dropped.push_back(unlink(*first_));
  }
  // Dropping may send values, which claim entries: the lock is not held here.
  for (auto& entry : dropped) entry->drop();
}

Parking* parking_of(asio::execution_context& context) {
  // Null for a context that never made the Parking service.
  return asio::has_service<Parking>(context) ? &asio::use_service<Parking>(context) : nullptr;
}

}  // namespace larkspan::runtime::detail
