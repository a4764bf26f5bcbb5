#pragma once
// A list borrowed from storage kept between uses, for work done on every tick or frame that
// would otherwise allocate a list each time. While the lease lives it holds the storage and the
// home is empty, so a use from inside the use (a script run by the work, say) finds nothing to
// borrow and makes a list of its own. At its end the lease empties the list, letting go of what
// it holds then, and hands the larger storage home.

#include <vector>

template <class T> class VLeasedVector
{
public:
    explicit VLeasedVector(std::vector<T>& home) : m_Home(home)
    {
        m_List.swap(home);
        m_List.clear();
    }
    ~VLeasedVector()
    {
        m_List.clear();
        if (m_List.capacity() > m_Home.capacity())
            m_Home.swap(m_List);
    }
    VLeasedVector(const VLeasedVector&) = delete;
    VLeasedVector& operator=(const VLeasedVector&) = delete;

    std::vector<T>& operator*() { return m_List; }
    std::vector<T>* operator->() { return &m_List; }

private:
    std::vector<T>& m_Home;
    std::vector<T> m_List;
};
