// Bitmap fonts: glyph strips in one image, measured once when the strip is assigned.
#pragma once
#include "Base.h"

namespace Tolvanex {

constexpr unsigned kFontVersion = 10;

class TVZ_API Font final : public ObjectBase
{
public:
    class PIMPL;

    // Made only by the font manager.
    Font(uint32_t id, const string& name);
    ~Font() override;

    bool info(int mode) override;
    const string& getName() const override;
    uint32_t getID() const override;

    PIMPL& impl() const { return *m_priv; }

private:
    PIMPL* m_priv;
};

class TVZ_API FontMgr final : public ManagerBase
{
public:
    class PIMPL;

    FontMgr();
    ~FontMgr() override;

    bool info(int mode) override;
    // A new empty font; only version 10 is known. Its id or a negative code.
    int create(const string& name, unsigned version) override;
    // 0 closes every font.
    bool close(int id) override;
    int getCount() const override;
    int setName(int id, const string& name) override;
    // Null when unknown.
    Font* get(int id) const;

    PIMPL& impl() const { return *m_priv; }

private:
    FontMgr(const FontMgr&) = delete;
    FontMgr& operator=(const FontMgr&) = delete;

    PIMPL* m_priv;
};

} // namespace Tolvanex
