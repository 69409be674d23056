/*
 * Checks when an intrusive reference-counting pointer raises and drops the count, and when it
 * deletes. The tests share one destruction counter, so each resets it first.
 */
#include <gtest/gtest.h>

#include "hux/RefPtr.h"

namespace {

int s_destroyed = 0;

class Counted {
public:
    virtual ~Counted() { ++s_destroyed; }
    int32_t m_refCount = 0;
};

TEST(RefPtr, CountsAndDeletesOnce) {
    s_destroyed = 0;
    auto* object = new Counted;
    {
        RefPtr<Counted> a(object);
        EXPECT_EQ(object->m_refCount, 1);
        {
            RefPtr<Counted> b(a);
            EXPECT_EQ(object->m_refCount, 2);
            // The count must end unchanged at 2, as b still holds one reference.
            b = object;  // the pointer it already holds
            EXPECT_EQ(object->m_refCount, 2);
        }
        EXPECT_EQ(object->m_refCount, 1);
        EXPECT_EQ(s_destroyed, 0);
    }
    EXPECT_EQ(s_destroyed, 1);
}

TEST(RefPtr, AssignmentReleasesTheOldObject) {
    s_destroyed = 0;
    RefPtr<Counted> p(new Counted);
    auto* second = new Counted;
    p = second;
    EXPECT_EQ(s_destroyed, 1);
    EXPECT_EQ(second->m_refCount, 1);
    RefPtr<Counted> q(p);
    p = nullptr;
    EXPECT_EQ(second->m_refCount, 1);
    EXPECT_EQ(s_destroyed, 1);
    // p is null here, so q drops the last reference to the second object.
    q = p;
    EXPECT_EQ(s_destroyed, 2);
}

}  // namespace
