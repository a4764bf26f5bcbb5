#pragma once
// One side of the player-team membership: a team's players, a player's teams. Both sides hold
// counted references in the order joined, so each keeps the other alive until membership ends,
// and both archive as a 16-bit count followed by the object references.

#include "vision/VArchive.h"
#include "vision/VRefCounter.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace TorvaneBase
{
template <class T> class MemberList
{
public:
    uint32_t GetCount() const { return static_cast<uint32_t>(m_List.size()); }
    bool IsEmpty() const { return m_List.empty(); }
    // Null past the end.
    T* GetByIndex(uint32_t iIndex) const
    {
        return iIndex < m_List.size() ? m_List[iIndex].GetPtr() : nullptr;
    }
    T* GetFirst() const { return m_List.empty() ? nullptr : m_List.front().GetPtr(); }
    bool Contains(const T* pMember) const { return pMember && Find(pMember) != m_List.end(); }
    template <class Predicate> bool AnyOf(Predicate predicate) const
    {
        return std::any_of(m_List.begin(), m_List.end(),
                           [&predicate](const VSmartPtr<T>& spMember)
                           { return predicate(spMember.GetPtr()); });
    }

    void Append(T* pMember) { m_List.push_back(pMember); }
    // Takes the member out and hands back its reference, so the caller keeps it alive while the
    // other side lets go too; null when it is not a member.
    VSmartPtr<T> Take(const T* pMember)
    {
        auto it = Find(pMember);
        if (!pMember || it == m_List.end())
            return nullptr;
        VSmartPtr<T> spKeep = *it;
        m_List.erase(it);
        return spKeep;
    }
    // Drops the first entry, without telling the other side.
    void DropFirst() { m_List.erase(m_List.begin()); }
    void Clear() { m_List.clear(); }

    // Appends what the archive holds; a missing object fails the archive with the message.
    // False once the archive has failed.
    bool Read(VArchive& ar, const char* szMissing)
    {
        uint16_t iCount = 0;
        ar >> iCount;
        for (uint16_t i = 0; i < iCount && !ar.IsFailed(); ++i)
        {
            T* pMember = ar.ReadObject<T>();
            if (!pMember)
            {
                ar.Fail(szMissing);
                return false;
            }
            m_List.push_back(pMember);
        }
        return !ar.IsFailed();
    }
    void Write(VArchive& ar) const
    {
        ar << static_cast<uint16_t>(m_List.size());
        for (const VSmartPtr<T>& spMember : m_List)
            ar.WriteObject(spMember);
    }

private:
    typename std::vector<VSmartPtr<T>>::const_iterator Find(const T* pMember) const
    {
        return std::find_if(m_List.begin(), m_List.end(),
                            [pMember](const VSmartPtr<T>& spMember) { return spMember.GetPtr() == pMember; });
    }

    std::vector<VSmartPtr<T>> m_List;
};
} // namespace TorvaneBase
