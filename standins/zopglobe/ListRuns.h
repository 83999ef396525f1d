// Long JSON arrays written on two threads: a second thread writes every
// other run of elements into text while the caller writes the runs between
// and then places that text. The document is the same, byte for byte, with at
// most two runs of text held. Should the second thread fail, the caller
// writes its runs. The elements' writer must only read what it writes.
#ifndef ZOPGLOBE_LISTRUNS_H
#define ZOPGLOBE_LISTRUNS_H 1

#include "JsonWriter.h"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

namespace zopglobe {

namespace detail {

// Collects what a writer hands over, for another writer to place.
class TextSink : public std::streambuf {
public:
    std::string text;

protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        text.append(s, static_cast<size_t>(n));
        return n;
    }
    int_type overflow(int_type c) override
    {
        if (!traits_type::eq_int_type(c, traits_type::eof())) text.push_back(traits_type::to_char_type(c));
        return traits_type::not_eof(c);
    }
};

// Runs of kRun elements: the second thread writes the odd ones, one ahead
// of the caller at most.
template <class Item> class ListRuns {
public:
    using Write = void (*)(JsonWriter&, Item*);
    static constexpr size_t kRun = 64;

    ListRuns(const std::vector<Item*>& items, size_t depth, Write writeItem)
        : _items(items), _depth(depth), _writeItem(writeItem)
    {
        try {
            _worker = std::thread(&ListRuns::work, this);
        } catch (const std::exception&) {
            _failed = true;
        }
    }
    ~ListRuns()
    {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _stop = true;
        }
        _changed.notify_all();
        if (_worker.joinable()) _worker.join();
    }
    ListRuns(const ListRuns&) = delete;
    ListRuns& operator=(const ListRuns&) = delete;

    size_t count() const { return (_items.size() + kRun - 1) / kRun; }

    void write(JsonWriter& json, size_t run) const
    {
        const size_t end = std::min(_items.size(), (run + 1) * kRun);
        for (size_t i = run * kRun; i < end; ++i) _writeItem(json, _items[i]);
    }

    // Places run (an odd one): the second thread's text, or written here.
    void place(JsonWriter& json, size_t run)
    {
        std::string text;
        bool made = false;
        {
            std::unique_lock<std::mutex> lock(_mutex);
            _changed.wait(lock, [&] { return _failed || (_hasReady && _readyRun == run); });
            made = _hasReady && _readyRun == run;
            if (made) {
                text.swap(_ready);
                _hasReady = false;
            }
        }
        _changed.notify_all();
        if (made)
            json.raw(text.data(), text.size());
        else
            write(json, run);
    }

private:
    void work()
    {
        for (size_t run = 1; run < count(); run += 2) {
            TextSink sink;
            try {
                std::ostream out(&sink);
                {
                    JsonWriter json(out, _depth);
                    write(json, run);
                }
            } catch (...) {
                std::lock_guard<std::mutex> lock(_mutex);
                _failed = true;
                _changed.notify_all();
                return;
            }
            std::unique_lock<std::mutex> lock(_mutex);
            _changed.wait(lock, [&] { return _stop || !_hasReady; });
            if (_stop) return;
            _ready.swap(sink.text);
            _readyRun = run;
            _hasReady = true;
            _changed.notify_all();
        }
    }

    const std::vector<Item*>& _items;
    const size_t _depth;
    const Write _writeItem;
    std::mutex _mutex;
    std::condition_variable _changed;
    std::string _ready;
    size_t _readyRun = 0;
    bool _hasReady = false;
    bool _failed = false;
    bool _stop = false;
    std::thread _worker;
};

// The elements of an array, on two threads when the list is long.
template <class Item>
void writeElements(JsonWriter& json, const std::vector<Item*>& items, void (*writeItem)(JsonWriter&, Item*))
{
    if (items.size() <= ListRuns<Item>::kRun) {
        for (Item* item : items) writeItem(json, item);
        return;
    }
    ListRuns<Item> runs(items, json.depth(), writeItem);
    for (size_t run = 0; run < runs.count(); ++run) {
        if (run % 2 == 0)
            runs.write(json, run);
        else
            runs.place(json, run);
    }
}

} // namespace detail

using detail::writeElements;

} // namespace zopglobe

#endif
