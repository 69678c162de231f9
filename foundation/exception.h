#ifndef TAVREL_FOUNDATION_EXCEPTION_H
#define TAVREL_FOUNDATION_EXCEPTION_H

#include <cstdarg>

#if defined(__GNUC__)
#define TAVREL_PRINTF_METHOD(fmt_index, args_index) __attribute__((format(printf, fmt_index, args_index)))
#else
#define TAVREL_PRINTF_METHOD(fmt_index, args_index)
#endif

namespace tavrel
{
   // Base of every failure raised by the toolkit. The message lives inside the
   // object, so raising needs no allocation beyond the exception itself.
   class Exception
   {
   public:
      enum
      {
         MESSAGE_SIZE = 1024
      };

      Exception();
      // The message is the formatted text, without any prefix.
      explicit Exception(const char *format, ...) TAVREL_PRINTF_METHOD(2, 3);
      Exception(const Exception &other);
      Exception &operator=(const Exception &other);
      virtual ~Exception();

      // Heap copy of the same class; the caller owns it.
      virtual Exception *clone() const;
      // Throws a copy typed as the object's own class.
      [[noreturn]] virtual void throwSelf() const;

      const char *message() const
      {
         return _message;
      }
      int code() const
      {
         return _code;
      }

      // Appends formatted text, as far as the message buffer has room.
      void appendMessage(const char *format, ...) TAVREL_PRINTF_METHOD(2, 3);

   protected:
      void _init(const char *format, va_list args);
      // Message becomes "<prefix>: <formatted text>". The prefix is copied as
      // text and never interpreted as a format.
      void _init(const char *prefix, const char *format, va_list args);
      void _cloneTo(Exception *dest) const;

      int _code;
      char _message[MESSAGE_SIZE];
   };

} // namespace tavrel

// The nested Error of a class is declared in the class and implemented in one
// source file, inside the namespace of the owner:
//
//    class Graph { public: DECL_ERROR; ... };      // header: Graph::Error
//    IMPL_ERROR(Graph, "graph")                    // graph.cpp
//
// DECL_ERROR / IMPL_ERROR are short names for TAVREL_DECLARE_ERROR /
// TAVREL_IMPLEMENT_ERROR. A second nested class, or a namespace-level one:
//
//    class Foo { public: TAVREL_DECLARE_EXCEPTION(TimeoutException); };
//    TAVREL_IMPLEMENT_NESTED_EXCEPTION(Foo, TimeoutException, "foo timeout")
//    TAVREL_DECLARE_EXCEPTION(ArrayError);          // namespace level
//    TAVREL_IMPLEMENT_EXCEPTION(ArrayError, "array")
//
// The prefix is a fixed text; raise with a literal format and pass foreign text
// (labels, user input) as an argument:  throw Error("bad label %s", label);
#define TAVREL_DECLARE_EXCEPTION(ExName)                                        \
   class ExName : public ::tavrel::Exception                                    \
   {                                                                            \
   public:                                                                      \
      explicit ExName(const char *format, ...) TAVREL_PRINTF_METHOD(2, 3);      \
      ExName(const ExName &other);                                              \
      ExName &operator=(const ExName &other) = default;                         \
      ~ExName() override;                                                       \
      ::tavrel::Exception *clone() const override;                              \
      [[noreturn]] void throwSelf() const override;                             \
   }

#define TAVREL_DECLARE_ERROR TAVREL_DECLARE_EXCEPTION(Error)

// Shared body; Qualified is the full name (Owner::Name or Name), ExName the
// plain class name.
#define TAVREL_IMPLEMENT_EXCEPTION_BODY_(Qualified, ExName, prefix_text)        \
   Qualified::ExName(const char *format, ...) : ::tavrel::Exception()            \
   {                                                                            \
      va_list args_;                                                            \
      va_start(args_, format);                                                  \
      _init(prefix_text, format, args_);                                        \
      va_end(args_);                                                            \
   }                                                                            \
   Qualified::ExName(const ExName &other) : ::tavrel::Exception()               \
   {                                                                            \
      other._cloneTo(this);                                                     \
   }                                                                            \
   Qualified::~ExName()                                                         \
   {                                                                            \
   }                                                                            \
   ::tavrel::Exception *Qualified::clone() const                                \
   {                                                                            \
      Qualified *copy_ = new Qualified("%s", "");                               \
      _cloneTo(copy_);                                                          \
      return copy_;                                                             \
   }                                                                            \
   void Qualified::throwSelf() const                                            \
   {                                                                            \
      throw Qualified(*this);                                                   \
   }

#define TAVREL_IMPLEMENT_EXCEPTION(ExName, prefix_text) TAVREL_IMPLEMENT_EXCEPTION_BODY_(ExName, ExName, prefix_text)

#define TAVREL_IMPLEMENT_NESTED_EXCEPTION(Owner, ExName, prefix_text)           \
   TAVREL_IMPLEMENT_EXCEPTION_BODY_(Owner::ExName, ExName, prefix_text)

#define TAVREL_IMPLEMENT_ERROR(Owner, prefix_text) TAVREL_IMPLEMENT_NESTED_EXCEPTION(Owner, Error, prefix_text)

#define DECL_ERROR TAVREL_DECLARE_ERROR
#define IMPL_ERROR(Owner, prefix_text) TAVREL_IMPLEMENT_ERROR(Owner, prefix_text)

namespace tavrel
{
   // Failures of the generic containers; namespace level because the templates
   // that raise them are shared by all element types.
   TAVREL_DECLARE_EXCEPTION(ArrayError);
   TAVREL_DECLARE_EXCEPTION(PtrArrayError);
   TAVREL_DECLARE_EXCEPTION(ObjError);
   TAVREL_DECLARE_EXCEPTION(AutoPtrError);
   TAVREL_DECLARE_EXCEPTION(NullableError);
   TAVREL_DECLARE_EXCEPTION(QueueError);
   TAVREL_DECLARE_EXCEPTION(PoolError);
   TAVREL_DECLARE_EXCEPTION(PtrPoolError);
   TAVREL_DECLARE_EXCEPTION(RedBlackTreeError);
   TAVREL_DECLARE_EXCEPTION(DbitsetError);
} // namespace tavrel

#endif
