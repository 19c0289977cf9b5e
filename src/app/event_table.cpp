/*
 * Holds one rule per Event and looks rules up by the event's numeric value, with no search. Two
 * compile-time checks keep that lookup sound. One requires exactly one row per event. The other
 * requires every row to sit at the index of its own event. Adding an Event without a row, or
 * putting a row in the wrong place, stops the build instead of giving an event another event's
 * text and exit code.
 */
#include "app/event_table.h"

namespace vok {
namespace {

using E = Event;
using T = TextId;
using C = ExitCode;

// In the order of the Event enum (checked below). Reports whose message has
// no text in the string table (a failed seek, nothing extracted, a service
// block's checksum, method or CRC) change only the exit code.
constexpr EventRule kRules[] = {
    {E::not_an_archive, T::unknown_format, C::ok, kShowLine},
    {E::unreadable_volume, T::unknown_format, C::fatal, kShowLine | kFatal},
    {E::archive_header_corrupt, T::archive_header_corrupt, C::ok, kShowLine},
    {E::unreadable_archive, T::none, C::warning, kShowLine},
    {E::crypt_version_unknown, T::none, C::warning, kShowLine},
    {E::unexpected_end, T::unexpected_end, C::warning, kShowLine},
    {E::block_header_corrupt, T::header_corrupt, C::damaged_data, kShowLine | kUnknownName},
    {E::entry_header_corrupt, T::header_corrupt, C::warning, kShowLine},
    {E::encrypted_header_corrupt, T::crc_failed_encrypted, C::damaged_data, kShowLine},
    {E::unknown_method, T::unknown_method, C::warning, kShowLine},
    {E::crc_failed, T::crc_failed, C::damaged_data, kShowLine},
    {E::crc_failed_encrypted, T::crc_failed_encrypted, C::damaged_data, kShowLine},
    {E::password_refused, T::wrong_password, C::ok, kShowAlways | kCountBefore},
    {E::volume_absent, T::volume_absent, C::warning, kShowLine},
    {E::packed_crc_failed, T::packed_crc_failed, C::ok, kShowLine},
    {E::extracting_from, T::extracting_from, C::ok, kInfoLine},
    {E::nothing_extracted, T::none, C::warning, kShowLine},
    {E::cannot_create, T::cannot_create, C::create_failed, kShowLine},
    {E::cannot_create_folder, T::cannot_create_folder, C::create_failed, kShowLine},
    {E::service_header_corrupt, T::none, C::damaged_data, kShowLine},
    {E::service_method_unknown, T::none, C::ok, kShowLine},
    {E::service_crc_failed, T::none, C::damaged_data, kShowLine},
    {E::stream_refused, T::none, C::damaged_data, kShowLine},
    {E::security_refused, T::none, C::warning, kShowLine},
    {E::streams_not_restored, T::streams_not_restored, C::ok, kInfoLine},
    {E::cannot_open, T::cannot_open, C::open_failed, kShowLine},
    {E::read_failed, T::read_error, C::fatal, kShowLine | kFatal},
    {E::write_failed, T::write_error, C::write_failed, kShowLine | kFatal},
    {E::close_failed, T::close_error, C::fatal, kShowLine | kFatal},
    {E::seek_failed, T::none, C::fatal, kShowLine | kFatal},
    {E::out_of_memory, T::out_of_memory, C::out_of_memory, kShowAlways | kFatal},
    {E::cancelled, T::none, C::user_break, kShowLine | kFatal},
};
// Catches a new Event that has no row, or a row left over after an Event was removed.
static_assert(sizeof kRules / sizeof kRules[0] == kEventCount, "one rule per event");

// Checks row by row at compile time and fails at the first row whose event differs from its
// position. For example, swapping the unknown_method and crc_failed rows fails at index 9.
constexpr bool rules_in_order() {
    for (int i = 0; i < kEventCount; i++)
        if (static_cast<int>(kRules[i].event) != i) return false;
    return true;
}
// Together with the count check, this guarantees that kRules[i].event == i for every i, which is
// what event_rule depends on.
static_assert(rules_in_order(), "the rules follow the order of the Event enum");

}  // namespace

// There is no bounds check, so `e` must be one of the Event values below kEventCount.
const EventRule& event_rule(Event e) { return kRules[static_cast<int>(e)]; }

}  // namespace vok
