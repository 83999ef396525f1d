/*
 * Holds the storage and ownership side of JSON values. A value is a kind tag over a union: strings
 * and arrays are built inside it by hand, while an object sits behind an owned pointer. Arrays and
 * objects in turn own separately allocated values, so copying or destroying one walks the whole
 * tree below it. Moves hand the payload over and leave the source invalid or empty. The copy
 * assignments build a complete copy first and pass it to the move assignment.
 */
#include "jsonxx.h"

#include <iostream>
#include <memory>
#include <new>
#include <utility>

namespace jsonxx {

void reportFailedCheck(const char* file, int line, const char* check, bool outcome)
{
    // Null texts are printed as empty, because streaming a null char pointer is undefined. The
    // message ends without a line break.
    if (outcome) return;
    std::cerr << "[JSONXX] expression '" << (check ? check : "") << "' failed at " << (file ? file : "") << ':' << line
              << " -> ";
}

namespace detail {
void failCheck(const char* file, int line, const char* check)
{
    reportFailedCheck(file, line, check, false);
    throw AccessError(check);
}
} // namespace detail

// ---- Value ---------------------------------------------------------------

Value::Value() {}
// The union starts with its number active, so the string has to be constructed in place; assigning
// to it would use a string that does not exist yet.
Value::Value(const String& text) : kind_(Kind::String) { new (&payload_.string) String(text); }
Value::Value(String&& text) : kind_(Kind::String) { new (&payload_.string) String(std::move(text)); }
// Without this overload a string literal would convert to Boolean rather than to String. Null text
// gives an empty string, not a null value.
Value::Value(const char* text) : kind_(Kind::String) { new (&payload_.string) String(text ? text : ""); }
Value::Value(Number number) : kind_(Kind::Number) { payload_.number = number; }
Value::Value(int number) : kind_(Kind::Number) { payload_.number = number; }
Value::Value(Boolean boolean) : kind_(Kind::Boolean) { payload_.boolean = boolean; }
Value::Value(const Array& array) : kind_(Kind::Array) { new (&payload_.array) Array(array); }
Value::Value(Array&& array) : kind_(Kind::Array) { new (&payload_.array) Array(std::move(array)); }
Value::Value(const Object& object) : kind_(Kind::Object) { payload_.object = new Object(object); }
Value::Value(Object&& object) : kind_(Kind::Object) { payload_.object = new Object(std::move(object)); }

Value Value::null()
{
    Value value;
    value.kind_ = Kind::Null;
    return value;
}

Value::Value(const Value& other) { copyFrom(other); }

Value::Value(Value&& other) noexcept { moveFrom(other); }

Value& Value::operator=(const Value& other)
{
    if (this != &other) {
        // Copy before releasing: `other` may live inside this value.
        *this = Value(other);
    }
    return *this;
}

Value& Value::operator=(Value&& other) noexcept
{
    if (this != &other) {
        // Taken first: `other` may live inside this value.
        Value taken(std::move(other));
        // moveFrom() overwrites the payload without releasing it, so the old content must go
        // first.
        reset();
        moveFrom(taken);
    }
    return *this;
}

Value::~Value() { reset(); }

void Value::reset()
{
    // The union's destructor does nothing, so the active member is destroyed here by its kind. The
    // other kinds own nothing.
    switch (kind_) {
    case Kind::String: payload_.string.~String(); break;
    case Kind::Array: payload_.array.~Array(); break;
    case Kind::Object: delete payload_.object; break;
    default: break;
    }
    // Marking the value invalid makes a second reset() harmless, such as the destructor's. The
    // line number is kept.
    kind_ = Kind::Invalid;
    payload_.number = 0;
}

// Into an invalid value.
void Value::copyFrom(const Value& other)
{
    switch (other.kind_) {
    case Kind::Number: payload_.number = other.payload_.number; break;
    case Kind::Boolean: payload_.boolean = other.payload_.boolean; break;
    case Kind::String: new (&payload_.string) String(other.payload_.string); break;
    case Kind::Array: new (&payload_.array) Array(other.payload_.array); break;
    case Kind::Object: payload_.object = new Object(*other.payload_.object); break;
    default: break;
    }
    // Set last: if copying the payload throws, the kind still says invalid and claims no payload
    // that was never built.
    kind_ = other.kind_;
    line_ = other.line_;
}

// Into an invalid value.
void Value::moveFrom(Value& other) noexcept
{
    switch (other.kind_) {
    case Kind::Number: payload_.number = other.payload_.number; break;
    case Kind::Boolean: payload_.boolean = other.payload_.boolean; break;
    case Kind::String: new (&payload_.string) String(std::move(other.payload_.string)); break;
    case Kind::Array: new (&payload_.array) Array(std::move(other.payload_.array)); break;
    case Kind::Object:
        payload_.object = other.payload_.object;
        // The object now belongs to this value; without the null, the reset of other below would
        // delete it.
        other.payload_.object = nullptr;
        break;
    default: break;
    }
    kind_ = other.kind_;
    line_ = other.line_;
    // A moved-from string or array still needs its destructor, which this runs.
    other.reset();
    other.line_ = 0;
}

void swap(Value& a, Value& b) noexcept
{
    // Each step leaves its source invalid, which is the state the next moveFrom() needs in its
    // target. Line numbers travel with the values, and swapping a value with itself keeps it
    // intact.
    Value taken(std::move(a));
    a.moveFrom(b);
    b.moveFrom(taken);
}

// ---- Array ---------------------------------------------------------------

Array::Array() = default;

Array::Array(const Array& other)
{
    values_.reserve(other.values_.size());
    for (const Value* value : other.values_) {
        auto copy = std::make_unique<Value>(*value);
        values_.push_back(copy.get());
        copy.release();
    }
}

Array::Array(Array&& other) noexcept : values_(std::move(other.values_)) { other.values_.clear(); }

Array& Array::operator=(const Array& other)
{
    // The copy is finished before any old element is deleted, so a failed copy leaves this array
    // as it was.
    if (this != &other) *this = Array(other);
    return *this;
}

Array& Array::operator=(Array&& other) noexcept
{
    if (this != &other) {
        Array taken(std::move(other));
        // The old elements leave with the temporary, after the new ones are in place.
        values_.swap(taken.values_);
    }
    return *this;
}

Array::~Array() { reset(); }

void Array::reset()
{
    for (Value* value : values_) delete value;
    values_.clear();
}

void Array::append(const Value& value) { append(Value(value)); }

void Array::append(Value&& value)
{
    // The temporary owner frees the element if growing the vector throws. Growth moves only
    // pointers, so references to existing elements stay valid.
    auto taken = std::make_unique<Value>(std::move(value));
    values_.push_back(taken.get());
    taken.release();
}

// ---- Object --------------------------------------------------------------

Object::Object() = default;

// The members come in order: each goes in at the end, without a search.
Object::Object(const Object& other)
{
    for (const auto& member : other.members_) {
        auto copy = std::make_unique<Value>(*member.second);
        members_.emplace_hint(members_.end(), member.first, copy.get());
        copy.release();
    }
}

Object::Object(Object&& other) noexcept : members_(std::move(other.members_)) { other.members_.clear(); }

Object& Object::operator=(const Object& other)
{
    if (this != &other) *this = Object(other);
    return *this;
}

Object& Object::operator=(Object&& other) noexcept
{
    if (this != &other) {
        Object taken(std::move(other));
        members_.swap(taken.members_);
    }
    return *this;
}

Object::~Object() { reset(); }

void Object::reset()
{
    for (auto& member : members_) delete member.second;
    members_.clear();
}

void Object::merge(const Object& other)
{
    // Merging with itself would change no content but would delete the values callers may hold
    // references to.
    if (this == &other) return;
    // Copy everything first: `other` may live inside one of our values.
    std::vector<std::pair<std::string, std::unique_ptr<Value>>> copies;
    copies.reserve(other.members_.size());
    for (const auto& member : other.members_)
        copies.emplace_back(member.first, std::make_unique<Value>(*member.second));
    // Merging {b:3, c:4} into {a:1, b:2} gives {a:1, b:3, c:4}. A failure while copying above
    // leaves the members untouched.
    for (auto& copy : copies) set(std::move(copy.first), std::move(*copy.second));
}

void Object::set(const std::string& name, const Value& value)
{
    Value copy(value);
    set(std::string(name), std::move(copy));
}

void Object::set(std::string&& name, Value&& value)
{
    auto taken = std::make_unique<Value>(std::move(value));
    // One search serves both cases: it finds the name itself or the place to insert it. With
    // members a and c, setting b finds c, and b goes in before it.
    auto found = members_.lower_bound(name);
    if (found != members_.end() && found->first == name) {
        Value* old = found->second;
        found->second = taken.release();
        // Deleted last, when the map already points to the new value; the content was taken out
        // above, so it may have come from inside the old one.
        delete old;
    } else {
        members_.emplace_hint(found, std::move(name), taken.get());
        // Ownership is given up only once the map holds the pointer, since the insertion can
        // throw.
        taken.release();
    }
}

} // namespace jsonxx
