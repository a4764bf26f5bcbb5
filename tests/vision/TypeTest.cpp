/*
 * Tests the engine's runtime types: creating objects by class name, listing a module's types,
 * counting references, attaching components and making components on first lookup. The classes
 * declared here belong to two modules; the fixture registers the first with the type manager
 * around each of its tests, while no test registers the second. Two makers of components on demand
 * are registered by static initialisers, before the tests run, and a third by a test. Destructions
 * and maker calls are recorded in shared counters, so a test must know what they held when it
 * began.
 */
#include "vision/VComponentOnDemand.h"
#include "vision/VTypedObject.h"
#include "vision/VisError.h"
#include "vision/VisTypedEngineObject.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

namespace
{
// Being constinit, the module is complete before any dynamic initialiser runs, so the types and
// makers set up during static initialisation can refer to it in whatever order they start.
constinit VModule g_TypeTestModule("TypeTest", "tests", "type test classes", 3);

class Animal : public VisTypedEngineObject_cl
{
    V_DECLARE_DYNCREATE(Animal)
};
V_IMPLEMENT_DYNCREATE(Animal, VisTypedEngineObject_cl, &g_TypeTestModule)

class Horse : public Animal
{
    V_DECLARE_DYNCREATE(Horse)
public:
    // Counting destructions lets a test see that the last strong pointer really deleted the
    // object, and did so once.
    ~Horse() override { ++s_iDestroyed; }
    static int s_iDestroyed;
};
int Horse::s_iDestroyed = 0;
V_IMPLEMENT_DYNCREATE(Horse, Animal, &g_TypeTestModule)

class Abstractish : public VTypedObject
{
    V_DECLARE_DYNAMIC(Abstractish)
};
// Implemented as dynamic but not as creatable: the type appears in the module's list, yet
// CreateObject returns null for its name.
V_IMPLEMENT_DYNAMIC(Abstractish, VTypedObject, &g_TypeTestModule)

class Saddle : public IVObjectComponent
{
    V_DECLARE_DYNCREATE(Saddle)
public:
    // AddComponent asks this before it attaches anything. The null test comes first because
    // IsOfType is called through the pointer, and the text left in sError ends up in the logged
    // refusal. IsOfType also accepts derived types, so a class derived from Horse would pass.
    bool CanAttachToObject(VisTypedEngineObject_cl* pObject, VString& sError) override
    {
        if (!pObject || !pObject->IsOfType(Horse::GetClassTypeId()))
        {
            sError = "only horses";
            return false;
        }
        return true;
    }
    // Runs for a detach, with a null owner, as well as for an attach, so the count covers both.
    // The base class is called first because it is what records the owner.
    void SetOwner(VisTypedEngineObject_cl* pOwner) override
    {
        IVObjectComponent::SetOwner(pOwner);
        ++m_iOwnerChanges;
    }
    int m_iOwnerChanges = 0;
};
V_IMPLEMENT_DYNCREATE(Saddle, IVObjectComponent, &g_TypeTestModule)

class TypeTest : public ::testing::Test
{
protected:
    void SetUp() override { Vision::GetTypeManager().RegisterModule(&g_TypeTestModule); }
    // The listing test unregisters the module itself, so after it this call meets a module that is
    // already gone; the result is ignored for that reason.
    void TearDown() override { Vision::GetTypeManager().UnregisterModule(&g_TypeTestModule); }
};

// Follows m_pBaseClass from the given type up to the root, whose base is null, and joins the names
// with " < ". A null type gives an empty string.
std::string ParentChain(const VType* type)
{
    std::string chain;
    for (const VType* t = type; t; t = t->m_pBaseClass)
        chain += (chain.empty() ? "" : " < ") + std::string(t->m_lpszClassName);
    return chain;
}
} // namespace

TEST_F(TypeTest, ObjectsAreCreatedByClassNameAndReportTheirParentChain)
{
    VTypeManager& types = Vision::GetTypeManager();
    // CreateObject returns a raw pointer that the caller owns. No smart pointer counts this
    // object, so the unique_ptr may delete it directly.
    std::unique_ptr<VTypedObject> horse(types.CreateObject("Horse"));
    ASSERT_TRUE(horse);
    EXPECT_EQ(Horse::GetClassTypeId(), horse->GetTypeId());
    EXPECT_STREQ("Horse", horse->GetClassName());
    EXPECT_EQ("Horse < Animal < VisTypedEngineObject_cl < VTypedObject", ParentChain(horse->GetTypeId()));
    EXPECT_TRUE(horse->IsOfType(Animal::GetClassTypeId()));
    EXPECT_TRUE(horse->IsOfType("VisTypedEngineObject_cl"));
    EXPECT_FALSE(horse->IsOfType(Saddle::GetClassTypeId()));
    EXPECT_EQ(static_cast<int>(sizeof(Horse)), Horse::classHorse.m_iObjectSize);
    EXPECT_EQ(&g_TypeTestModule, Horse::classHorse.m_pModule);

    EXPECT_EQ(nullptr, types.CreateObject("Unicorn"));
    EXPECT_EQ(nullptr, types.CreateObject("Abstractish")); // known, but not creatable by name
    // The second argument is a type the created object must be of. An Animal is not a Horse, so
    // this gives null, while the Horse asked for as an Animal below is created.
    EXPECT_EQ(nullptr, types.CreateObject("Animal", Horse::GetClassTypeId()));
    std::unique_ptr<VTypedObject> animal(types.CreateObject("Horse", Animal::GetClassTypeId()));
    EXPECT_TRUE(animal);
}

TEST_F(TypeTest, ModuleListsItsTypesInRegistrationOrderAndUnregisters)
{
    EXPECT_STREQ("TypeTest", g_TypeTestModule.GetName());
    EXPECT_EQ(3, g_TypeTestModule.GetVersion());
    std::string names;
    // The types form a list linked through m_pNextType. The expected string follows the order of
    // the V_IMPLEMENT lines for this module, so adding or moving a class there changes it.
    for (VType* t = g_TypeTestModule.GetFirstType(); t; t = t->m_pNextType)
        names += std::string(t->m_lpszClassName) + ";";
    EXPECT_EQ("Animal;Horse;Abstractish;Saddle;", names);

    VTypeManager& types = Vision::GetTypeManager();
    EXPECT_FALSE(types.RegisterModule(&g_TypeTestModule)); // already known
    EXPECT_TRUE(types.UnregisterModule(&g_TypeTestModule));
    // Unregistering only takes the names out of the manager's lookup; the static type objects of
    // the classes still exist.
    EXPECT_EQ(nullptr, types.GetType("Horse"));
    EXPECT_NE(nullptr, types.GetType("VTypedObject")); // the engine's own module stays
}

TEST(RefCounterTest, SmartAndWeakPointers)
{
    // Other tests destroy horses too, so the count starts afresh here.
    Horse::s_iDestroyed = 0;
    VWeakPtr<Horse> weak;
    {
        // The strong count goes 1 with a, 2 with b, back to 1 when a is cleared, and 0 at the end
        // of the block, where the horse is deleted. The weak pointers never add to it.
        VSmartPtr<Horse> a = new Horse();
        weak = a.GetPtr();
        VSmartPtr<Horse> b = a;
        EXPECT_EQ(2, a->GetRefCount());
        a = nullptr;
        EXPECT_TRUE(weak.IsValid());
        VWeakPtr<Horse> copy = weak;
        EXPECT_EQ(b.GetPtr(), copy.Get());
        // The count is 1 here, so an assignment that released the old pointer before taking the
        // new one would delete the horse and then keep a dangling pointer.
        b = b.GetPtr(); // self-assignment keeps the object
        EXPECT_EQ(1, b->GetRefCount());
    }
    EXPECT_EQ(1, Horse::s_iDestroyed);
    EXPECT_FALSE(weak.IsValid());
    EXPECT_EQ(nullptr, weak.Get());
}

// A weak pointer moved hands its block over without counting it: the one moved from reads
// null, and one assigned by a move lets go of the block it held (kept, moved onto itself).
TEST(RefCounterTest, AWeakPointerMovedHandsItsBlockOverUncounted)
{
    VSmartPtr<Horse> a = new Horse();
    VSmartPtr<Horse> b = new Horse();
    VWeakPtr<Horse> fromA = a.GetPtr();
    VWeakPtr<Horse> toB = b.GetPtr();
    // Read after both weak pointers are made, so that each horse has a block to look at.
    const VWeakRefBlock* pBlockA = a->PeekWeakRefBlock();
    const VWeakRefBlock* pBlockB = b->PeekWeakRefBlock();
    ASSERT_TRUE(pBlockA && pBlockB);
    // Later checks compare with these starting counts instead of fixed numbers, so they hold
    // whatever else has a reference to the block.
    const int iCountA = pBlockA->m_iRefs.load();
    const int iCountB = pBlockB->m_iRefs.load();

    VWeakPtr<Horse> moved = std::move(fromA);
    EXPECT_EQ(nullptr, fromA.Get());
    EXPECT_EQ(a.GetPtr(), moved.Get());
    EXPECT_EQ(iCountA, pBlockA->m_iRefs.load());

    // Here the target already holds a block: B loses one reference, while A's count stays the same
    // because the reference only changes hands.
    toB = std::move(moved);
    EXPECT_EQ(nullptr, moved.Get());
    EXPECT_EQ(a.GetPtr(), toB.Get());
    EXPECT_EQ(iCountA, pBlockA->m_iRefs.load());
    EXPECT_EQ(iCountB - 1, pBlockB->m_iRefs.load());

    // The reference makes toB both source and target without spelling out a self-move, which
    // compilers may warn about.
    VWeakPtr<Horse>& same = toB;
    toB = std::move(same);
    EXPECT_EQ(a.GetPtr(), toB.Get());
    EXPECT_EQ(iCountA, pBlockA->m_iRefs.load());
}

TEST_F(TypeTest, ComponentsAttachDetachAndAreRefusedByTheirOwnRule)
{
    VisLogCapture log;
    VSmartPtr<Horse> horse = new Horse();
    VSmartPtr<Animal> animal = new Animal();
    VSmartPtr<Saddle> saddle = new Saddle();

    EXPECT_FALSE(animal->AddComponent(saddle));
    EXPECT_TRUE(log.Contains("VisTypedEngineObject_cl::AddComponent : Component 'Saddle' cannot be attached: only horses"));
    EXPECT_EQ(nullptr, saddle->GetOwner());

    EXPECT_TRUE(horse->AddComponent(saddle));
    EXPECT_EQ(horse.GetPtr(), saddle->GetOwner());
    EXPECT_EQ(saddle.GetPtr(), horse->GetComponentOfType<Saddle>());
    // A lookup by a base type is answered by a component of a derived type, here the saddle.
    EXPECT_EQ(saddle.GetPtr(), horse->GetComponentOfType(IVObjectComponent::GetClassTypeId()));
    EXPECT_FALSE(horse->AddComponent(saddle)); // already owned

    EXPECT_TRUE(horse->RemoveComponent(saddle));
    EXPECT_EQ(nullptr, saddle->GetOwner());
    EXPECT_FALSE(horse->RemoveComponent(saddle));
    // One call for the attach and one for the removal. The two refused AddComponent calls and the
    // failed second removal must not reach SetOwner.
    EXPECT_EQ(2, saddle->m_iOwnerChanges);

    // The owner holds its components: they outlive our pointer and are detached when it dies.
    Saddle* raw = new Saddle();
    // A weak pointer does not keep the saddle alive, so once it is attached the horse holds the
    // only strong reference, and dropping the horse must destroy both.
    VWeakPtr<Saddle> weak = raw;
    horse->AddComponent(raw);
    horse = nullptr;
    EXPECT_FALSE(weak.IsValid());
}

namespace
{
constinit VModule g_OnDemandTestModule("OnDemandTest", "tests", "component-on-demand test classes", 1);

// A mule is given its harness when first asked for one; nothing else is.
class Mule : public VisTypedEngineObject_cl
{
    V_DECLARE_DYNCREATE(Mule)
};
V_IMPLEMENT_DYNCREATE(Mule, VisTypedEngineObject_cl, &g_OnDemandTestModule)

class Harness : public IVObjectComponent
{
    V_DECLARE_DYNCREATE(Harness)
};
V_IMPLEMENT_DYNCREATE(Harness, IVObjectComponent, &g_OnDemandTestModule)

int s_iHarnessesMade = 0;
// Called by a component lookup that found nothing on the owner. The maker attaches the component
// itself, which gives the owner its reference and lets the next lookup find it without another
// call.
IVObjectComponent* MakeHarness(VisTypedEngineObject_cl* pOwner)
{
    ++s_iHarnessesMade;
    auto* pHarness = new Harness();
    pOwner->AddComponent(pHarness);
    return pHarness;
}
// Registration happens as a side effect of initialising this constant; the tests assert its value
// before they rely on the maker.
const bool s_bHarnessOnDemand =
    VRegisterComponentOnDemand(Mule::GetClassTypeId(), Harness::GetClassTypeId(), &MakeHarness);

TEST(ComponentOnDemandTest, MadeOnceForTheOwnerClassAndOnlyForTheTypeAskedFor)
{
    ASSERT_TRUE(s_bHarnessOnDemand);
    // The peek test makes a harness as well, so the count is reset rather than assumed.
    s_iHarnessesMade = 0;
    VSmartPtr<Mule> mule = new Mule();
    VSmartPtr<Horse> horse = new Horse();
    EXPECT_EQ(nullptr, horse->GetComponentOfType<Harness>()) << "not the owner class";
    EXPECT_EQ(nullptr, mule->GetComponentOfType<Saddle>()) << "not the type made";
    EXPECT_EQ(0, s_iHarnessesMade);
    Harness* pHarness = mule->GetComponentOfType<Harness>();
    ASSERT_NE(nullptr, pHarness);
    EXPECT_EQ(mule.GetPtr(), pHarness->GetOwner());
    EXPECT_EQ(pHarness, mule->GetComponentOfType(IVObjectComponent::GetClassTypeId()));
    EXPECT_EQ(1, s_iHarnessesMade) << "found, not made again";
    // A base type of the component asked of a mule without one makes it too.
    VSmartPtr<Mule> other = new Mule();
    // Harness derives from IVObjectComponent, so its maker can satisfy this wider request on a
    // mule that has no component yet.
    EXPECT_NE(nullptr, other->GetComponentOfType(IVObjectComponent::GetClassTypeId()));
    EXPECT_EQ(2, s_iHarnessesMade);
}

// A donkey's blinkers are made only while the maker has some; a maker that declines is asked
// again at the next lookup, while a lookup no maker applies to is remembered as such until a
// maker is registered for it.
class Donkey : public VisTypedEngineObject_cl
{
    V_DECLARE_DYNCREATE(Donkey)
};
V_IMPLEMENT_DYNCREATE(Donkey, VisTypedEngineObject_cl, &g_OnDemandTestModule)

class Blinkers : public IVObjectComponent
{
    V_DECLARE_DYNCREATE(Blinkers)
};
V_IMPLEMENT_DYNCREATE(Blinkers, IVObjectComponent, &g_OnDemandTestModule)

int s_iBlinkersAsked = 0;
// Decides whether MakeBlinkers delivers or declines. The test that sets it never clears it, so
// later tests run with blinkers in stock.
bool s_bBlinkersInStock = false;
// Returning null means the maker declined: nothing is attached, and the call is still counted.
IVObjectComponent* MakeBlinkers(VisTypedEngineObject_cl* pOwner)
{
    ++s_iBlinkersAsked;
    if (!s_bBlinkersInStock)
        return nullptr;
    auto* pBlinkers = new Blinkers();
    pOwner->AddComponent(pBlinkers);
    return pBlinkers;
}
const bool s_bBlinkersOnDemand =
    VRegisterComponentOnDemand(Donkey::GetClassTypeId(), Blinkers::GetClassTypeId(), &MakeBlinkers);

TEST(ComponentOnDemandTest, AMakerThatDeclinesIsAskedAgainAndOneRegisteredLaterIsSeen)
{
    ASSERT_TRUE(s_bBlinkersOnDemand);
    VSmartPtr<Donkey> donkey = new Donkey();
    EXPECT_EQ(nullptr, donkey->GetComponentOfType<Blinkers>());
    EXPECT_EQ(nullptr, donkey->GetComponentOfType<Blinkers>());
    // The counter is not reset in this test, so the expected 2, 3 and 4 are totals since the
    // program started.
    EXPECT_EQ(2, s_iBlinkersAsked) << "declined, so asked again";
    s_bBlinkersInStock = true;
    Blinkers* pBlinkers = donkey->GetComponentOfType<Blinkers>();
    ASSERT_NE(nullptr, pBlinkers);
    EXPECT_EQ(pBlinkers, donkey->GetComponentOfType<Blinkers>());
    EXPECT_EQ(3, s_iBlinkersAsked) << "found, not made again";

    // No maker applies to a mule's blinkers: asked twice, none is tried; a maker registered
    // afterwards is.
    VSmartPtr<Mule> mule = new Mule();
    // A mule does have a maker, but a Harness is not a Blinkers, so that maker does not apply and
    // the lookup may remember that there is none.
    EXPECT_EQ(nullptr, mule->GetComponentOfType<Blinkers>());
    EXPECT_EQ(nullptr, mule->GetComponentOfType<Blinkers>());
    EXPECT_EQ(3, s_iBlinkersAsked);
    // Must undo the remembered answer, or the next lookup would still give null. The same function
    // now serves a second owner class, and blinkers are in stock, so its total rises from 3 to 4.
    ASSERT_TRUE(VRegisterComponentOnDemand(Mule::GetClassTypeId(), Blinkers::GetClassTypeId(), &MakeBlinkers));
    EXPECT_NE(nullptr, mule->GetComponentOfType<Blinkers>());
    EXPECT_EQ(4, s_iBlinkersAsked);
}

// A peek answers as the lookup does where no maker would be asked (the first component of the
// type or a derived one, or none), and where one would, answers nothing and makes nothing.
TEST(ComponentOnDemandTest, APeekFindsWhatTheLookupFindsAndNeverMakes)
{
    ASSERT_TRUE(s_bHarnessOnDemand && s_bBlinkersOnDemand);
    VSmartPtr<Horse> saddled = new Horse();
    VSmartPtr<Saddle> saddle = new Saddle();
    // The order of attaching matters to the table: the saddle is first, so it answers for the base
    // type, and the blinkers are Components()[1].
    ASSERT_TRUE(saddled->AddComponent(saddle));
    ASSERT_TRUE(saddled->AddComponent(new Blinkers()));
    VSmartPtr<Horse> bare = new Horse();
    VSmartPtr<Mule> unharnessed = new Mule();
    VSmartPtr<Mule> harnessed = new Mule();
    // This lookup makes the harness, so it has to come before the counters are noted below.
    Harness* pHarness = harnessed->GetComponentOfType<Harness>();
    ASSERT_NE(nullptr, pHarness);
    VSmartPtr<Donkey> donkey = new Donkey();
    const struct
    {
        const char* m_szCase;
        const VisTypedEngineObject_cl* m_pObject;
        const VType* m_pType;
        // The value the peek must return: false means a maker would have to be asked, in which
        // case the found component is null. A null object or type counts as known, with nothing
        // found.
        bool m_bKnown;
        const IVObjectComponent* m_pFound;
    } CASES[] = {
        {"its own type", saddled, Saddle::GetClassTypeId(), true, saddle},
        {"the second of two", saddled, Blinkers::GetClassTypeId(), true, saddled->Components()[1]},
        {"a base type: the first attached", saddled, IVObjectComponent::GetClassTypeId(), true, saddle},
        {"none, no maker for a horse", bare, Harness::GetClassTypeId(), true, nullptr},
        {"none, a mule's maker makes no saddle", unharnessed, Saddle::GetClassTypeId(), true, nullptr},
        {"a mule's harness not yet made", unharnessed, Harness::GetClassTypeId(), false, nullptr},
        {"a base type a mule's maker would make", unharnessed, IVObjectComponent::GetClassTypeId(), false, nullptr},
        {"a mule's harness made", harnessed, Harness::GetClassTypeId(), true, pHarness},
        {"a donkey's blinkers, maybe made", donkey, Blinkers::GetClassTypeId(), false, nullptr},
        {"no object", nullptr, Saddle::GetClassTypeId(), true, nullptr},
        {"no type", saddled, nullptr, true, nullptr},
    };
    const int iHarnessesMade = s_iHarnessesMade, iBlinkersAsked = s_iBlinkersAsked;
    for (const auto& c : CASES)
    {
        // Starts out non-null so that a peek which forgets to write its result fails the rows that
        // expect null.
        IVObjectComponent* pFound = saddle;
        EXPECT_EQ(c.m_bKnown, VPeekComponentOfType(c.m_pObject, c.m_pType, pFound)) << c.m_szCase;
        EXPECT_EQ(c.m_pFound, pFound) << c.m_szCase;
        // The real lookup would call the maker in the rows that are not known, which would spoil
        // the counts checked at the end, and it cannot be called through a null object.
        if (c.m_bKnown && c.m_pObject && c.m_pType)
        {
            EXPECT_EQ(c.m_pObject->GetComponentOfType(c.m_pType), pFound) << c.m_szCase;
        }
    }
    Saddle* pSaddle = nullptr;
    EXPECT_TRUE(VPeekComponentOfType(saddled.GetPtr(), pSaddle));
    EXPECT_EQ(saddle.GetPtr(), pSaddle);
    EXPECT_EQ(iHarnessesMade, s_iHarnessesMade);
    EXPECT_EQ(iBlinkersAsked, s_iBlinkersAsked);
    EXPECT_TRUE(unharnessed->Components().empty());
    EXPECT_TRUE(donkey->Components().empty());
}
} // namespace

