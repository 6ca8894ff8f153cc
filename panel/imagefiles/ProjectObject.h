#pragma once
// The small serialisable object the panel's images derive from: a rectangle, a real value and an id.

#include <cstdint>

namespace k470::archive {
class CArchive;
class ArchiveError;
}  // namespace k470::archive

namespace k470::panel {

using archive::ArchiveError;
using archive::CArchive;

struct CRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    bool operator==(const CRect&) const = default;
};

class CProjectObject {
public:
    static constexpr const char* kClassName = "CProjectObject";
    static constexpr int kSchema = 1;

    CProjectObject() = default;
    virtual ~CProjectObject() = default;

    // Stores or loads id, the bounds (16 bytes) and the value, little-endian.
    virtual void Serialize(CArchive& ar);

    virtual int GetId() const { return id_; }
    virtual void SetId(int id) { id_ = id; }
    virtual CRect* GetRect() { return &bounds_; }
    virtual void SetRect(const CRect* rect) { bounds_ = *rect; }

    double GetValue() const { return value_; }
    void SetValue(double value) { value_ = value; }

protected:
    CProjectObject(const CProjectObject&) = default;
    CProjectObject& operator=(const CProjectObject&) = default;

private:
    CRect bounds_;
    double value_ = 0.0;
    int32_t id_ = 0;
};

}  // namespace k470::panel
