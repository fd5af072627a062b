// The child process of the store's crash tests: saves in a loop until it is
// killed. Both documents are built first in every mode, so their
// identifiers, drawn from a fresh process's counter, are the same in every
// run.
//
//   store_child reference <dir>         writes dir/a.qorvix and dir/b.qorvix, then exits
//   store_child zip <file>              saves a, b, a, ... to the file (atomic writes)
//   store_child folder <dir>            saves a, b, a, ... into the folder bundle, one writer
//   store_child autosave <folder> <ready> [loop]
//                                       autosaves a (revision 42) through a recovery store,
//                                       creates <ready> once it is saved, then waits; with
//                                       "loop", keeps autosaving a and b instead
//                                       (a at even revisions, b at odd ones)
//   store_child recover <folder> <go> <result>
//                                       once <go> exists, recovers the folder, adopts
//                                       and autosaves what it got, writes
//                                       "<documents> <failed autosaves>" to <result>,
//                                       then waits

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "quorvantis/format/atomic.h"
#include "quorvantis/format/bundle.h"
#include "quorvantis/format/recovery.h"
#include "quorvantis/format/writer.h"
#include "store_fixture.h"

namespace {

using namespace quorvantis;
using namespace quorvantis::format;

int fail(const std::string& what) {
  std::fprintf(stderr, "store_child: %s\n", what.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return fail("usage: store_child mode path");
  const std::string mode = argv[1];
  const std::filesystem::path path = argv[2];
  const auto a = std::make_shared<const doc::Document>(qv_store::rich_document(0));
  // The same document at another moment: same document identifier.
  const auto b = std::make_shared<const doc::Document>([&] {
    doc::Document d = qv_store::rich_document(1);
    d.id = a->id;
    return d;
  }());

  if (mode == "reference") {
    for (auto [doc, name] : {std::pair{a, "a.qorvix"}, std::pair{b, "b.qorvix"}}) {
      auto bytes = save_to_bytes(*doc, {});
      if (!bytes) return fail(bytes.error().text());
      if (!atomic_write(path / name, *bytes)) return fail("cannot write the reference");
    }
    return 0;
  }
  if (mode == "zip") {
    for (std::uint64_t i = 0;; ++i) {
      auto bytes = save_to_bytes(i % 2 ? *b : *a, {});
      if (!bytes) return fail(bytes.error().text());
      if (auto ok = atomic_write(path, *bytes); !ok) return fail(ok.error().text);
    }
  }
  if (mode == "folder") {
    store::QorvixWriter writer;
    for (std::uint64_t i = 0;; ++i)
      if (auto ok = writer.save_dir(i % 2 ? *b : *a, path, {}); !ok) return fail(ok.error().text());
  }
  if (mode == "autosave" && argc >= 4) {
    const bool loop = argc >= 5 && std::string(argv[4]) == "loop";
    autosave::RecoveryStore store(path);
    for (std::uint64_t revision = 42;; ++revision) {
      auto doc = loop && revision % 2 ? b : a;
      if (auto ok = store.autosave_checked(doc, revision, "/originals/rich.qorvix"); !ok) return fail(ok.error());
      bool saved = false;
      while (!saved) {
        for (auto& c : store.take_completed()) {
          if (!c.outcome) return fail(c.outcome.error());
          saved = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      if (revision == 42) std::ofstream(argv[3]) << "ready";
      if (!loop) {
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
      }
    }
  }
  if (mode == "recover" && argc >= 5) {
    while (!std::filesystem::exists(argv[3])) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    autosave::RecoveryStore store(path);
    auto r = store.recover();
    std::size_t failed = 0;
    for (auto& got : r.documents) {
      auto d = std::make_shared<doc::Document>(std::move(got.document));
      d->id = doc::DocId::draw();  // as the session gives it
      if (!store.adopt(d->id.value, got.entry.info.key)) ++failed;
      if (auto ok = store.autosave_checked(d, got.entry.info.revision + 1, got.entry.info.original_path); !ok)
        return fail(ok.error());
      for (bool saved = false; !saved; std::this_thread::sleep_for(std::chrono::milliseconds(1)))
        for (auto& c : store.take_completed()) {
          saved = true;
          if (!c.outcome) {
            std::fprintf(stderr, "store_child: %s\n", c.outcome.error().c_str());
            ++failed;
          }
        }
    }
    {
      std::ofstream out(std::string(argv[4]) + ".part");
      out << r.documents.size() << " " << failed;
    }
    std::filesystem::rename(std::string(argv[4]) + ".part", argv[4]);
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  return fail("unknown mode " + mode);
}
