#ifndef __zelto_core_c_h__
#define __zelto_core_c_h__

// Exported C functions of the search core: plain functions over the core
// session selected for the calling thread. Texts and bytes they return live
// in the session until its next call that writes the same place.

#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define ZELTO_CORE_API __attribute__((visibility("default")))

typedef void (*ZELTO_ERROR_HANDLER)(const char *message, void *context);

// ---- Sessions (these neither clear nor store the error text) ----

ZELTO_CORE_API unsigned long long zeltoAllocateSessionID(void);
ZELTO_CORE_API void zeltoSetSessionID(unsigned long long id);
ZELTO_CORE_API unsigned long long zeltoGetSessionID(void);
ZELTO_CORE_API void zeltoReleaseSessionID(unsigned long long id);
ZELTO_CORE_API void zeltoSetErrorHandler(ZELTO_ERROR_HANDLER handler, void *context);

// The fixed version text of the core.
ZELTO_CORE_API const char *zeltoGetVersion(void);

// ---- Errors, context, configuration: 1 on success, 0 on failure ----

ZELTO_CORE_API const char *zeltoGetError(void);
ZELTO_CORE_API const char *zeltoGetWarning(void);

ZELTO_CORE_API int zeltoSetContext(int context_id);

ZELTO_CORE_API int zeltoSetConfigInt(const char *name, int value);
// "cmf-dict-size" (read only): the entries of the compression dictionary, -1 while it is not set up.
ZELTO_CORE_API int zeltoGetConfigInt(const char *name, int *value);
ZELTO_CORE_API int zeltoSetConfigBin(const char *name, const char *data, int length);
ZELTO_CORE_API int zeltoGetConfigBin(const char *name, const char **data, int *length);

ZELTO_CORE_API int zeltoAddTautomerRule(int n, const char *begin, const char *end);
ZELTO_CORE_API int zeltoClearTautomerRules(void);
ZELTO_CORE_API int zeltoTautomerRulesReady(int, int, int);

// The name of a structure record, or null on failure.
ZELTO_CORE_API const char *zeltoGetNameCore(const char *data, int length);

// 1, or -1 when the block cannot be allocated.
ZELTO_CORE_API int zeltoCheckMemoryAllocate(int n);
ZELTO_CORE_API int zeltoCheckMemoryFree(void);

// ---- Profiling of the current session ----

ZELTO_CORE_API void zeltoProfIncCounter(const char *name, int value);
ZELTO_CORE_API void zeltoProfIncTimer(const char *name, unsigned long long elapsed);
ZELTO_CORE_API long long zeltoProfNanoClock(void);
ZELTO_CORE_API void zeltoProfilingReset(bool all);
ZELTO_CORE_API long long zeltoProfilingGetCount(const char *name, bool whole);
ZELTO_CORE_API long long zeltoProfilingGetValue(const char *name, bool whole);
ZELTO_CORE_API float zeltoProfilingGetTime(const char *name, bool whole);
ZELTO_CORE_API const char *zeltoProfilingGetStatistics(bool all);

// ---- Indexing session and molecule records ----

// 1, or -2 on failure.
ZELTO_CORE_API int zeltoIndexBegin(void);
ZELTO_CORE_API int zeltoIndexEnd(void);
ZELTO_CORE_API int zeltoIndexMarkTermintate(void);
ZELTO_CORE_API int zeltoIndexSetSkipFP(bool skip);

// 0, or -1 outside an indexing session.
ZELTO_CORE_API int zeltoSetIndexRecordData(int id, const char *data, int length);

// 1 prepared; 0 not prepared (reason in the warning, or in the error).
ZELTO_CORE_API int navloIndexProcessSingleRecord(void);

// 1, or -2 when no prepared record is at hand.
ZELTO_CORE_API int navloIndexReadPreparedMolecule(int *id, const char **cmf, int *cmf_length, const char **xyz,
                                                  int *xyz_length, const char **gross,
                                                  const char **counted_elements, const char **fingerprint,
                                                  int *fingerprint_length, const char **sim_fingerprint_text,
                                                  float *mass, int *sim_bit_count);

// The prepared record of navloIndexReadPreparedMolecule in one call, with its component hashes listed:
// what a build stores of it, without a call per field.
typedef struct
{
   int id;
   const char *cmf;
   int cmf_length;
   const char *xyz;
   int xyz_length;
   const char *gross;
   const char *counted_elements;
   // the fingerprint's bytes, as navloIndexReadPreparedMolecule gives them
   const char *fingerprint;
   int fingerprint_length;
   // the components' hashes with their counts, in the order navloGetHash gives them
   const int *hashes;
   const int *hash_counts;
   int hash_count;
   float mass;
   int sim_bit_count;
} NavloPreparedRecord;

// 1, or -2 when no prepared record is at hand.
ZELTO_CORE_API int navloIndexReadPreparedRecord(NavloPreparedRecord *record);

// for_index: the hashes of the prepared record, else of the exact query.
// i = -1 gives the number of entries in count.
ZELTO_CORE_API int navloGetHash(bool for_index, int i, int *count, int *hash);

ZELTO_CORE_API const char *navloGetCountedElementName(int i);

// ---- Molecule conversions and properties (null or -1 on failure) ----

ZELTO_CORE_API const char *navloSMILES(const char *data, int length, int canonical);
ZELTO_CORE_API const char *navloMolfile(const char *data, int length);
ZELTO_CORE_API const char *navloCML(const char *data, int length);
ZELTO_CORE_API const char *navloQCM(const char *data, int length, int save_xyz, int *out_length);
ZELTO_CORE_API const char *navloFingerprint(const char *data, int length, const char *type, int *out_length);
ZELTO_CORE_API const char *navloGross(const char *data, int length);
ZELTO_CORE_API int navloMass(const char *data, int length, const char *specifier, float *mass);
// Null when the molecule loads and is consistent, else the problem.
ZELTO_CORE_API const char *navloCheckMolecule(const char *data, int length);
ZELTO_CORE_API int navloGetAtomCount(const char *data, int length);
ZELTO_CORE_API int navloGetBondCount(const char *data, int length);

// ---- Export: a structure stored as a connection table is written as it is ----

// The Molfile of a structure stored as a Molfile or an SD record, plain or gzip (without the record's
// data items, lines ended by line feeds), that reads; the empty text for every other stored form (convert it with
// navloMolfile, which also tells why a table does not read). Null only when the session is not set up.
ZELTO_CORE_API const char *navloStoredMolfile(const char *data, int length);
// The same for a reaction stored as an Rxnfile (written byte for byte); otherwise tekroRxnfile.
ZELTO_CORE_API const char *tekroStoredRxnfile(const char *data, int length);

// ---- Molecule queries ----

// type: "SUB", "SMARTS", "EXACT", "SIM" or "GROSS" in any case. 1 set up;
// -1 the query cannot be loaded (reason in the error); -2 other failure.
ZELTO_CORE_API int navloSetupMatch(const char *type, const char *query, const char *options);

// 1 match, 0 no match, -1 the target cannot be loaded (reason in the
// warning), -2 other failure. For a gross query the target is the
// zero-terminated gross formula; for a similarity query the result is 1 and
// the score is read with navloSimilarityGetScore.
ZELTO_CORE_API int navloMatchTarget(const char *target, int length);
// A stored compact record and its coordinate block (none when xyz_length is 0).
ZELTO_CORE_API int navloMatchTargetBinary(const char *cmf, int cmf_length, const char *xyz, int xyz_length);
ZELTO_CORE_API int navloLoadTargetBinaryXyz(const char *xyz, int length);

// 1 or 0; -2 on failure.
ZELTO_CORE_API int navloNeedCoords(void);
ZELTO_CORE_API int navloGetQueryFingerprint(const char **data, int *length);
// What a substructure or SMARTS candidate must pass beside the fingerprint's bits: count ints, per clause
// the number of alternatives, then per alternative its number of bits and the bits (fingerprint bit
// numbers as in the fingerprint's bytes); a candidate passes a clause when it has every bit of one of its
// alternatives. None for the other kinds. 1; -2 on failure.
ZELTO_CORE_API int navloGetQueryScreenClauses(const int **data, int *count);

// ---- Substructure and SMARTS candidates matched on worker threads ----

// Starts workers that match compact records against the session's substructure or SMARTS query, given again
// by the texts of its setup (type "SUB" or "SMARTS", query, options), as many as the context's nthreads (a
// negative count: (processor count x 3) / 2 + 1). Ends a verification still running. 0 the
// query is not one the workers take (another kind, coordinates needed, fewer than two threads, or no thread
// could start): match one at a time; -2 failure. The context must not change until navloVerifyEnd.
// Started: the number of workers that did start.
ZELTO_CORE_API int navloVerifyBegin(const char *type, const char *query, const char *options);
// Queues count compact records, record i ending at ends[i] in bytes (from ends[i - 1], or 0). 1; -2.
ZELTO_CORE_API int navloVerifySubmit(const char *bytes, const int *ends, int count);
// Batches queued and not yet taken; -2 without a verification.
ZELTO_CORE_API int navloVerifyPending(void);
// Waits up to wait_ms milliseconds for the oldest batch not taken: 1 with one answer per record in codes
// (as navloMatchTargetBinary answers: 1, 0, -1 the record can not be read, -2 the match failed; the text of
// answer i by navloVerifyMessage(i)), valid until the next submit or take; 0 not done yet; -2 failure.
ZELTO_CORE_API int navloVerifyTake(int wait_ms, const int **codes, int *count);
ZELTO_CORE_API const char *navloVerifyMessage(int i);
// Stops and joins the workers, dropping what they had not answered. 1.
ZELTO_CORE_API int navloVerifyEnd(void);

ZELTO_CORE_API int navloSimilaritySetMinMaxBounds(float min, float max);
// Target similarity bit counts outside [lowest, highest] have no common-bit count within the bounds, so
// navloSimilarityGetBitMinMaxBoundsArray need not be asked for them; the whole range 0 .. INT_MAX when
// the metric gives nothing narrower. 1; -2 on failure.
ZELTO_CORE_API int navloSimilarityGetBitCountWindow(int *lowest, int *highest);
ZELTO_CORE_API int navloSimilarityGetScore(float *score);
// Per target similarity-bit count the range of common bits that can pass.
ZELTO_CORE_API int navloSimilarityGetBitMinMaxBoundsArray(int count, const int *target_bit_counts, int **min_common,
                                                          int **max_common);

ZELTO_CORE_API const char *navloGrossGetConditions(void);
ZELTO_CORE_API const char *navloTauGetQueryGross(void);
ZELTO_CORE_API int navloExactNeedComponentMatching(void);
ZELTO_CORE_API int navloSetHightlightingMode(int on);
// The target matched last by navloMatchTarget as a Molfile with the match
// highlighted; null on failure.
ZELTO_CORE_API const char *navloGetHightlightedMolecule(void);

// ---- Threaded indexing ----

// Places the next record with zeltoSetIndexRecordData and returns 1, or
// returns 0 when there is none left, or 2 when there is none for now: the
// call then returns 1 without waiting for the records handed out, which the
// workers go on preparing; the next call of the session hands their results
// back and carries on with the same run. 3 is the same, except that the call
// first hands back the results of every record handed out (the workers then
// wait for the next call). A threadless run prepares what it was given before
// it returns 0.
typedef int (*ZELTO_GET_NEXT_RECORD)(void *context);
// One prepared record, read with navloIndexReadPreparedMolecule or
// tekroIndexReadPreparedReaction during the call.
typedef void (*ZELTO_PROCESS_RESULT)(void *context);
// One record that cannot be prepared; its reason is the warning meanwhile.
typedef void (*ZELTO_PROCESS_ERROR)(int id, void *context);

// Prepares every record the next-record callback gives, on the context's
// nthreads workers; all callbacks run on the calling thread. 0, 1 while a
// paused run keeps its workers, or -1 on failure (the run is over then).
ZELTO_CORE_API int zeltoIndexProcess(int isReaction, ZELTO_GET_NEXT_RECORD getNextRecord,
                                     ZELTO_PROCESS_RESULT processResult, ZELTO_PROCESS_ERROR processError,
                                     void *context);
// The records that a threaded run started from now on hands out before it
// waits for a result: at least this many (0, the default: three commands per
// worker), so that a caller that pauses the run after them leaves its workers
// busy for longer. 1, or -1 for a negative count.
ZELTO_CORE_API int zeltoIndexSetLookahead(int records);

// ---- InChI (null on failure) ----

// out_length: the bytes of the result, its terminating zero included.
ZELTO_CORE_API const char *navloInChI(const char *data, int length, const char *options, int *out_length);
// The key of a zero-terminated InChI text.
ZELTO_CORE_API const char *navloInChIKey(const char *inchi);

// ---- Import record readers: one import file per session ----

// SD and RD files: open 1, end test 1 or 0, close 0; -1 (null) on failure.
ZELTO_CORE_API int zeltoSDFImportOpen(const char *path);
ZELTO_CORE_API int zeltoSDFImportEOF(void);
ZELTO_CORE_API const char *zeltoSDFImportGetNext(void);
ZELTO_CORE_API const char *zeltoSDFImportGetProperty(const char *name);
ZELTO_CORE_API int zeltoSDFImportClose(void);

ZELTO_CORE_API int zeltoRDFImportOpen(const char *path);
ZELTO_CORE_API int zeltoRDFImportEOF(void);
ZELTO_CORE_API const char *zeltoRDFImportGetNext(void);
ZELTO_CORE_API const char *zeltoRDFImportGetProperty(const char *name);
ZELTO_CORE_API int zeltoRDFImportClose(void);

// SMILES files, plain or gzip: open 1, end test 1 or 0, close 0; -2 (null)
// on failure. GetId points into the current line; null when it has none.
ZELTO_CORE_API int zeltoSMILESImportOpen(const char *path);
ZELTO_CORE_API int zeltoSMILESImportEOF(void);
ZELTO_CORE_API const char *zeltoSMILESImportGetNext(void);
ZELTO_CORE_API const char *zeltoSMILESImportGetId(void);
ZELTO_CORE_API int zeltoSMILESImportClose(void);

// "property column, property column, ..." : the number of pairs, or -1.
ZELTO_CORE_API int zeltoImportParseFieldList(const char *list);
// The empty text on failure.
ZELTO_CORE_API const char *zeltoImportGetPropertyName(int i);
ZELTO_CORE_API const char *zeltoImportGetColumnName(int i);
// Property i of the current SD record, else of the current RD record.
ZELTO_CORE_API const char *zeltoImportGetPropertyValue(int i);

// ---- Reactions ----

// type: "RSUB", "RSMARTS" or "REXACT" in any case. 1 set up; -1 the query
// cannot be loaded (reason in the error, no handler call); -2 other failure.
ZELTO_CORE_API int tekroSetupMatch(const char *type, const char *query, const char *options);
// 1 match, 0 no match, -1 the target cannot be loaded (reason in the
// warning), -2 other failure.
ZELTO_CORE_API int tekroMatchTarget(const char *data, int length);
// A compact reaction record as stored in the index.
ZELTO_CORE_API int tekroMatchTargetBinary(const char *data, int length);
// The substructure query's screening fingerprint; 1, or -2 on failure.
ZELTO_CORE_API int tekroGetQueryFingerprint(const char **data, int *length);
// forIndex: the hash of the record prepared last, else of the exact query.
ZELTO_CORE_API int tekroGetHash(int forIndex, int *hash);
// 1 switched on, 0 off, -2 on failure; set after each substructure setup.
ZELTO_CORE_API int tekroSetHightlightingMode(int on);
ZELTO_CORE_API const char *tekroGetHightlightedReaction(void);

// 1 prepared; -1 the record cannot be prepared (reason in the warning);
// 0 other failure.
ZELTO_CORE_API int tekroIndexProcessSingleRecord(void);
// 1, or -2 when no prepared record is at hand.
ZELTO_CORE_API int tekroIndexReadPreparedReaction(int *id, const char **crf, int *crfLength,
                                                  const char **fingerprint, int *fingerprintLength);

// mode: "CLEAR", "DISCARD", "KEEP" or "ALTER" in any case. The mapped
// reaction as an Rxnfile, or null.
ZELTO_CORE_API const char *tekroAAM(const char *data, int length, const char *mode);
ZELTO_CORE_API const char *tekroRxnfile(const char *data, int length);
ZELTO_CORE_API const char *tekroRCML(const char *data, int length);
ZELTO_CORE_API const char *tekroRSMILES(const char *data, int length);
ZELTO_CORE_API const char *tekroQCR(const char *data, int length, int saveXyz, int *outLength);
ZELTO_CORE_API const char *tekroFingerprint(const char *data, int length, const char *type, int *outLength);
// Null when the reaction loads and is consistent, else the problem.
ZELTO_CORE_API const char *tekroCheckReaction(const char *data, int length);

#ifdef __cplusplus
}
#endif

#endif
