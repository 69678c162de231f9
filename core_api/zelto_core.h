#ifndef ZELTO_CORE_API_ZELTO_CORE_H
#define ZELTO_CORE_API_ZELTO_CORE_H

#include "core_api/zelto_core_c.h"
#include "foundation/array.h"
#include "foundation/auto_ptr.h"
#include "foundation/exception.h"
#include "foundation/obj.h"
#include "foundation/scanner.h"
#include "foundation/string_pool.h"
#include "molecule/formats/gzip_scanner.h"
#include "molecule/formats/rdf_loader.h"
#include "molecule/formats/sdf_loader.h"
#include "search_core/navlo_index.h"
#include "search_core/tekro_index.h"
#include "search_core/zelto_error.h"

namespace tavrel
{
   class NavloContext;
   class OsCommandDispatcher;
   class TekroContext;
   class ZeltoContext;

   namespace zelto_core
   {
      class NavloParallelVerifier;

      // The state of one core session. Owned by the session registry and
      // never destroyed while the process lives; the exported functions
      // find it through the calling thread's session id.
      class ZeltoCore
      {
      public:
         ZeltoCore();
         ~ZeltoCore();

         ZeltoCore(const ZeltoCore &) = delete;
         ZeltoCore &operator=(const ZeltoCore &) = delete;

         // The core of the calling thread's session; a thread without a
         // session gets a new one, selected for it.
         static ZeltoCore &getInstance();
         // The core of the id, constructed on the first request.
         static ZeltoCore &getInstance(unsigned long long session_id);

         // Forgets the bound contexts, the query kind, the handler and the
         // texts; the readers, the result buffer and the indexing state stay.
         void reset();

         // Protocol step 4: keep the whole message and tell the handler.
         void handleError(const char *message);
         // A structure failure at query setup: the text goes to error only.
         void setErrorText(const char *message);
         // A structure failure of a target or a record.
         void setWarningText(const char *message);

         // The bound molecule configuration; "context not set" without one.
         ZeltoContext &context();
         NavloContext &navloContext();

         Array<char> error;
         Array<char> warning;
         ZELTO_ERROR_HANDLER error_handler;
         void *error_handler_context;

         ZeltoContext *zelto_context;
         NavloContext *navlo_context;
         TekroContext *tekro_context;

         Obj<StringPool> import_property_names;
         Obj<StringPool> import_column_names;
         Obj<FileScanner> file_scanner;
         Obj<SdfLoader> sdf_loader;
         Obj<RdfLoader> rdf_loader;
         AutoPtr<GZipScanner> gz_scanner;
         // gz_scanner or file_scanner while a SMILES import is open.
         Scanner *smiles_scanner;

         Array<char> buffer;

         NavloIndex *navlo_index;
         TekroIndex *tekro_index;
         Obj<Array<char>> index_record_data;
         int index_record_data_id;
         // The hashes of the record navloIndexReadPreparedRecord hands out.
         Array<int> prepared_hashes;
         Array<int> prepared_hash_counts;
         Obj<NavloIndex> navlo_index_instance;
         Obj<TekroIndex> tekro_index_instance;
         // The threaded-indexing dispatcher; held through its base so that
         // ending an indexing session can stop and delete it.
         AutoPtr<OsCommandDispatcher> parallel_indexing_dispatcher;
         // Records a threaded run that starts now may keep handed out (zeltoIndexSetLookahead).
         int index_lookahead;
         bool skip_calculate_fp;
         // The workers matching the candidates of the current query, while a
         // walk runs them (navloVerifyBegin to navloVerifyEnd).
         AutoPtr<NavloParallelVerifier> parallel_verifier;

         int navlo_search_type;
         int tekro_search_type;
         int sub_screening_max_bits;
         int sim_screening_pass_mark;

         char *test_ptr;
      };

      // Whether an error means that the structure itself could not be
      // loaded (or, with cmf_writer, written as a compact record) rather
      // than that the call failed.
      bool isStructureError(const Exception &ex, bool cmf_writer);

      // Ends the indexing session: dispatcher, record objects, record
      // buffer. Shared by the begin and end calls.
      void _zeltoIndexEnd(ZeltoCore &self);

      // Out-arguments the caller passed as null are left out.
      template <typename T, typename V> inline void putOut(T *place, V value)
      {
         if (place != nullptr)
            *place = value;
      }

      // Requires a bound context and both loader settings given.
      void _navloCheckPseudoAndCBDM(ZeltoCore &self);
   } // namespace zelto_core
} // namespace tavrel

// The call protocol around the body of an exported function:
//
//    ZELTO_BEGIN_API_CALL
//    {
//       ... work on self ...
//       return result;
//    }
//    ZELTO_END_API_CALL(failure_value)
//
// self is the current core with its error length cleared; a toolkit
// exception leaves the error text and the handler's call behind and returns
// the failure value.
#define ZELTO_BEGIN_API_CALL                                                                                 \
   ::tavrel::zelto_core::ZeltoCore &self = ::tavrel::zelto_core::ZeltoCore::getInstance();                  \
   self.error.clear();                                                                                       \
   try

#define ZELTO_END_API_CALL(failure_value)                                                                    \
   catch (::tavrel::Exception & ex)                                                                          \
   {                                                                                                         \
      self.handleError(ex.message());                                                                        \
      return failure_value;                                                                                  \
   }

#endif
