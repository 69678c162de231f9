/*
 * Keeps one ZeltoCore per session and offers the C entry points that manage sessions, error
 * reporting and the choice of context. The current session id selects the core, and the entry
 * points then read or change that core's fields. A context id binds the core to a bundle of three
 * contexts, which the accessors check before handing out. Allocating a session resets its core, so
 * a context has to be set before any work that needs one.
 */
#include "core_api/zelto_core.h"

#include "core_api/navlo_parallel_verifier.h"

#include "foundation/os_command_dispatcher.h"
#include "foundation/tlscont.h"
#include "graph/embedding_enumerator.h"
#include "graph/graph.h"
#include "molecule/base_molecule.h"
#include "molecule/elements.h"
#include "molecule/formats/cmf_saver.h"
#include "molecule/formats/molecule_auto_loader.h"
#include "molecule/formats/molfile_loader.h"
#include "molecule/molecule_cis_trans.h"
#include "molecule/molecule_stereocenters.h"
#include "molecule/smiles/smiles_loader.h"
#include "search_core/navlo_context.h"
#include "search_core/tekro_context.h"
#include "search_core/zelto_context.h"

namespace tavrel
{
   namespace zelto_core
   {
      namespace
      {
         // Entries are never removed: releasing an id keeps its core.
         _SessionLocalContainer<ZeltoCore> session_cores;
      } // namespace

      // The pointers are set to null first because reset tests zelto_context and would follow it.
      ZeltoCore::ZeltoCore()
          : error_handler(nullptr), error_handler_context(nullptr), zelto_context(nullptr), navlo_context(nullptr),
            tekro_context(nullptr), smiles_scanner(nullptr), navlo_index(nullptr), tekro_index(nullptr),
            index_record_data_id(-1), index_lookahead(0), skip_calculate_fp(false), navlo_search_type(0), tekro_search_type(0),
            sub_screening_max_bits(0), sim_screening_pass_mark(0), test_ptr(nullptr)
      {
         reset();
      }

      // Only test_ptr is deleted by hand; the context pointers are not released here.
      ZeltoCore::~ZeltoCore()
      {
         delete[] test_ptr;
      }

      ZeltoCore &ZeltoCore::getInstance()
      {
         return session_cores.getLocalCopy(_SIDManager::getInst().getSessionId());
      }

      ZeltoCore &ZeltoCore::getInstance(unsigned long long session_id)
      {
         return session_cores.getLocalCopy(session_id);
      }

      // Returns the session to its state before any context was set. The error handler is
      // forgotten too and has to be registered again.
      void ZeltoCore::reset()
      {
         // the workers read the context that the reset empties
         parallel_verifier.reset(nullptr);
         // The context is emptied through the pointer before the pointer is dropped below.
         if (zelto_context != nullptr)
            zelto_context->reset();
         navlo_search_type = 0;
         tekro_search_type = 0;
         zelto_context = nullptr;
         navlo_context = nullptr;
         tekro_context = nullptr;
         error_handler = nullptr;
         error_handler_context = nullptr;
         skip_calculate_fp = false;
         smiles_scanner = nullptr;
         // both texts always own storage, so their address is never null
         warning.readString("", true);
         warning.clear();
         error.readString("", true);
         error.clear();
      }

      // Stores the message before calling the handler, which therefore gets the core's own copy
      // and not the caller's pointer. Without a handler the text is just kept.
      void ZeltoCore::handleError(const char *message)
      {
         error.readString(message, true);
         if (error_handler != nullptr)
            error_handler(error.data(), error_handler_context);
      }

      // Records the text without calling the handler, unlike handleError.
      void ZeltoCore::setErrorText(const char *message)
      {
         error.readString(message, true);
      }

      void ZeltoCore::setWarningText(const char *message)
      {
         warning.readString(message, true);
      }

      // Throws when no context is set, so callers may use the reference without a test. It refers
      // to the context bound at the time of the call; a later zeltoSetContext does not redirect
      // it.
      ZeltoContext &ZeltoCore::context()
      {
         if (zelto_context == nullptr)
            throw ZeltoError("context not set");
         return *zelto_context;
      }

      NavloContext &ZeltoCore::navloContext()
      {
         if (zelto_context == nullptr || navlo_context == nullptr)
            throw ZeltoError("context not set");
         return *navlo_context;
      }

      // Tells errors caused by the structure being read from other failures, going by the
      // exception's dynamic type, so classes derived from the listed ones match too. A timeout of
      // the embedding search counts as a structure error.
      bool isStructureError(const Exception &ex, bool cmf_writer)
      {
         if (dynamic_cast<const Scanner::Error *>(&ex) != nullptr ||
             dynamic_cast<const MolfileLoader::Error *>(&ex) != nullptr ||
             dynamic_cast<const Element::Error *>(&ex) != nullptr ||
             dynamic_cast<const Graph::Error *>(&ex) != nullptr ||
             dynamic_cast<const MoleculeStereocenters::Error *>(&ex) != nullptr ||
             dynamic_cast<const MoleculeCisTrans::Error *>(&ex) != nullptr ||
             dynamic_cast<const SmilesLoader::Error *>(&ex) != nullptr ||
             dynamic_cast<const BaseMolecule::Error *>(&ex) != nullptr ||
             dynamic_cast<const MoleculeAutoLoader::Error *>(&ex) != nullptr ||
             dynamic_cast<const EmbeddingEnumerator::TimeoutException *>(&ex) != nullptr)
            return true;
         // Errors of the CMF writer count only when the caller asks for it through cmf_writer.
         return cmf_writer && dynamic_cast<const CmfSaver::Error *>(&ex) != nullptr;
      }
   } // namespace zelto_core
} // namespace tavrel

using namespace tavrel;
using namespace tavrel::zelto_core;

// The core is reset because the container keeps it after a release, and an id handed out again
// would otherwise find the former session's state. The new session does not become the current
// one; that takes a call of zeltoSetSessionID.
extern "C" unsigned long long zeltoAllocateSessionID(void)
{
   unsigned long long id = _SIDManager::getInst().allocSessionId();
   ZeltoCore::getInstance(id).reset();
   return id;
}

extern "C" void zeltoSetSessionID(unsigned long long id)
{
   _SIDManager::getInst().setSessionId(id);
}

extern "C" unsigned long long zeltoGetSessionID(void)
{
   return _SIDManager::getInst().getSessionId();
}

// Gives back the id alone. The core is not reset here and keeps its fields.
extern "C" void zeltoReleaseSessionID(unsigned long long id)
{
   _SIDManager::getInst().releaseSessionId(id);
}

// Applies to the current session only. A null handler turns the callback off, and context is
// handed back to the handler as it is.
extern "C" void zeltoSetErrorHandler(ZELTO_ERROR_HANDLER handler, void *context)
{
   ZeltoCore &self = ZeltoCore::getInstance();
   self.error_handler = handler;
   self.error_handler_context = context;
}

extern "C" const char *zeltoGetError(void)
{
   ZeltoCore &self = ZeltoCore::getInstance();
   self.error.clear();
   return self.error.data();
}

extern "C" const char *zeltoGetWarning(void)
{
   ZeltoCore &self = ZeltoCore::getInstance();
   self.error.clear();
   return self.warning.data();
}

extern "C" int zeltoSetContext(int context_id)
{
   // All three lookups come before the first write to self, so one that throws leaves the session
   // with its former bundle. Setting the same bundle again keeps the query kinds, as the pointers
   // compare equal.
   ZELTO_BEGIN_API_CALL
   {
      ZeltoContext *zelto_context = ZeltoContext::get(context_id);
      NavloContext *navlo_context = NavloContext::get(context_id);
      TekroContext *tekro_context = TekroContext::get(context_id);
      // the query kind names a query held by the engines of the bundle it
      // was set up in; another bundle has no such query
      if (navlo_context != self.navlo_context)
         self.navlo_search_type = 0;
      if (tekro_context != self.tekro_context)
         self.tekro_search_type = 0;
      self.zelto_context = zelto_context;
      self.navlo_context = navlo_context;
      self.tekro_context = tekro_context;
      return 1;
   }
   ZELTO_END_API_CALL(0)
}

namespace tavrel
{
   namespace zelto_core
   {
      // A check without a result: it returns only if both contexts are set and both options have
      // been given a value, and otherwise throws an error naming what is absent.
      void _navloCheckPseudoAndCBDM(ZeltoCore &self)
      {
         ZeltoContext &context = self.context();
         // Called just for its check; the returned reference is not needed.
         self.navloContext();
         if (!context.treat_x_as_pseudoatom.hasValue())
            throw ZeltoError("treat_x_as_pseudoatom option not set");
         if (!context.ignore_closing_bond_direction_mismatch.hasValue())
            throw ZeltoError("ignore_closing_bond_direction_mismatch option not set");
      }
   } // namespace zelto_core
} // namespace tavrel
