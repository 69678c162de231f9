/*
 * Grows a matching by repeatedly finding a path that alternates between unmatched and matched
 * edges and flipping it. findMatching counts the uncovered vertices, then lets findAlternatingPath
 * start _PathFinder from each uncovered one and processPath flip what was found. The steps
 * communicate through the stored path, the edge bits and the coverage flags in verticesInfo, which
 * have to agree with each other. Storage flagged as external in the constructor has to be supplied
 * through the setters before any search.
 */
#include "graph/graph_perfect_matching.h"

#include <cstring>

#include "foundation/bitarray.h"
#include "foundation/cancellation_handler.h"

namespace tavrel
{

IMPL_ERROR(GraphPerfectMatching, "graph perfect matching")

GraphPerfectMatching::GraphPerfectMatching(const Graph &graph, int flags)
    : _graph(graph), TAVREL_POOL_MEMBER_INIT(matchingEdgesLocal), TAVREL_POOL_MEMBER_INIT(verticesInfo),
      TAVREL_POOL_MEMBER_INIT(path), TAVREL_POOL_MEMBER_INIT(edgesMappingLocal),
      TAVREL_POOL_MEMBER_INIT(verticesUsedLocal), _matchingEdges(nullptr), _edgesMapping(nullptr),
      _verticesSet(nullptr), _verticesSetSize(0), _targeted(0), _targetVertex(-1), _targetLastState(0),
      _freeCount(0), _stamp(1), _cancellation(getCancellationHandler()), _steps(0)
{
   if (!(flags & EXTERNAL_MATCHING_EDGES))
   {
      matchingEdgesLocal.resize(bitGetSize(_graph.edgeEnd()));
      matchingEdgesLocal.zerofill();
      _matchingEdges = matchingEdgesLocal.data();
   }

   if (!(flags & EXTERNAL_EDGES_MAPPING))
   {
      edgesMappingLocal.resize(_graph.edgeEnd());
      for (int i = 0; i < edgesMappingLocal.size(); i++)
         edgesMappingLocal[i] = i;
      _edgesMapping = edgesMappingLocal.data();
   }

   if (!(flags & EXTERNAL_VERTICES_SET))
   {
      verticesUsedLocal.clear();
      for (int v = _graph.vertexBegin(); v != _graph.vertexEnd(); v = _graph.vertexNext(v))
         verticesUsedLocal.push(v);
      _verticesSet = verticesUsedLocal.data();
      _verticesSetSize = verticesUsedLocal.size();
   }

   // Zeroed stamps mean unvisited, because _stamp starts at 1 and only grows.
   verticesInfo.resize(_graph.vertexEnd());
   verticesInfo.zerofill();
   path.clear();
}


GraphPerfectMatching::~GraphPerfectMatching()
{
}

bool GraphPerfectMatching::checkVertex(int)
{
   return true;
}

bool GraphPerfectMatching::checkEdge(int)
{
   return true;
}

void GraphPerfectMatching::setMatchingEdgesPtr(unsigned char *edgesMatching)
{
   _matchingEdges = edgesMatching;
}

void GraphPerfectMatching::setEdgesMappingPtr(int *edgesMap)
{
   _edgesMapping = edgesMap;
}

void GraphPerfectMatching::setVerticesSetPtr(int *verticesSet, int count)
{
   _verticesSet = verticesSet;
   _verticesSetSize = count;
}

const unsigned char *GraphPerfectMatching::getEdgesState() const
{
   return _matchingEdges;
}

bool GraphPerfectMatching::_getBit(int edge) const
{
   // The mapping entry must not be negative here, so the searching methods test for -1 before
   // asking for the bit.
   return bitGetBit(_matchingEdges, _edgesMapping[edge]) != 0;
}

void GraphPerfectMatching::_setBit(int edge, bool value)
{
   bitSetBit(_matchingEdges, _edgesMapping[edge], value ? 1 : 0);
}

bool GraphPerfectMatching::isEdgeMatching(int edge) const
{
   return _getBit(edge);
}

bool GraphPerfectMatching::isVertexInMatching(int vertex) const
{
   return verticesInfo[vertex].inMatching != 0;
}

// Adds or removes one edge together with the coverage of both ends, which is why _freeCount moves
// by two. All checks run before the first write, so a throw leaves the matching unchanged.
void GraphPerfectMatching::setEdgeMatching(int edge, bool matching)
{
   const Edge &e = _graph.getEdge(edge);
   VertexExtInfo &a = verticesInfo[e.begin];
   VertexExtInfo &b = verticesInfo[e.end];

   // an edge without a bit cannot be recorded in the matching
   if (_edgesMapping[edge] < 0)
      throw Error("setEdgeMatching: internal error");

   if (matching)
   {
      if (a.inMatching || b.inMatching)
         throw Error("setEdgeMatching: internal error");
      a.inMatching = 1;
      b.inMatching = 1;
      _setBit(edge, true);
      _freeCount -= 2;
   }
   else
   {
      // only an edge of the matching may be taken out; uncovering the ends of
      // some other edge would leave them uncovered but still matched elsewhere
      if (!a.inMatching || !b.inMatching || !_getBit(edge))
         throw Error("setEdgeMatching: internal error");
      a.inMatching = 0;
      b.inMatching = 0;
      _setBit(edge, false);
      _freeCount += 2;
   }
}

// Looks for the matched edge at the vertex and uncovers both of its ends; with no such edge
// nothing changes. _freeCount is left alone, since findMatching counts afresh.
void GraphPerfectMatching::removeVertexFromMatching(int vertex)
{
   const Vertex &v = _graph.getVertex(vertex);

   for (int i = v.neiBegin(); i != v.neiEnd(); i = v.neiNext(i))
   {
      int e = v.neiEdge(i);
      int u = v.neiVertex(i);

      if (_edgesMapping[e] == -1)
         continue;
      if (!checkEdge(e))
         continue;
      if (!_getBit(e))
         continue;
      if (!checkVertex(u))
         continue;

      verticesInfo[u].inMatching = 0;
      verticesInfo[vertex].inMatching = 0;
      _setBit(e, false);
      return;
   }
}

void GraphPerfectMatching::setAllVerticesInMatching()
{
   for (int v = _graph.vertexBegin(); v != _graph.vertexEnd(); v = _graph.vertexNext(v))
      verticesInfo[v].inMatching = 1;
}

// Works only with the object's own bit buffer. Zeroing the stamps does not revive old visits,
// because _stamp keeps its value of at least 1.
void GraphPerfectMatching::reset()
{
   verticesInfo.zerofill();

   if (_matchingEdges != matchingEdgesLocal.data())
      throw Error("reset: internal error");
   matchingEdgesLocal.zerofill();
}

// Depth-first step in which state is the matched state the next edge must have; each deeper call
// asks for the opposite. On success the path keeps the positions taken, and on failure each push
// is undone, so the caller finds the path as it was.
bool GraphPerfectMatching::_PathFinder(int vertex, bool state)
{
   // a vertex released on the way back may be passed again, so the search can grow exponentially
   if (_cancellation != nullptr && (++_steps & 1023) == 0 && _cancellation->isCancelled())
      throw Error("%s", _cancellation->cancelledRequestMessage());

   const Vertex &v = _graph.getVertex(vertex);

   for (int i = v.neiBegin(); i != v.neiEnd(); i = v.neiNext(i))
   {
      int e = v.neiEdge(i);
      int u = v.neiVertex(i);

      if (_edgesMapping[e] == -1)
         continue;
      if (verticesInfo[u].stamp == _stamp)
         continue;
      if (!checkVertex(u))
         continue;
      if (!checkEdge(e))
         continue;
      if (_getBit(e) != state)
         continue;

      path.push(i);
      verticesInfo[u].stamp = _stamp;

      if (_targeted)
      {
         if (u == _targetVertex && (int)state == _targetLastState)
            return true;
      }
      else if (!state && !verticesInfo[u].inMatching)
         return true;

      if (_PathFinder(u, !state))
         return true;

      // released, so that another branch may pass through it
      verticesInfo[u].stamp = -1;
      path.pop();
   }

   return false;
}

// Starts with an edge in state first and succeeds on entering to over an edge in state last. The
// start vertex is stamped, so a path cannot return to it.
bool GraphPerfectMatching::findAlternatingPath(int from, int to, bool first, bool last)
{
   _targeted = 1;
   _targetVertex = to;
   _targetLastState = last ? 1 : 0;

   path.clear();
   path.push(from);
   verticesInfo[from].stamp = _stamp;

   bool result = _PathFinder(from, first);

   // Moving to a new stamp value forgets all marks of this search without touching the vertex
   // records.
   _stamp++;
   return result;
}

bool GraphPerfectMatching::findAlternatingPath()
{
   _targeted = 0;

   for (int i = 0; i < _verticesSetSize; i++)
   {
      int v = _verticesSet[i];

      if (verticesInfo[v].inMatching || !checkVertex(v))
         continue;

      path.clear();
      path.push(v);
      verticesInfo[v].stamp = _stamp;

      if (_PathFinder(v, false))
      {
         _stamp++;
         return true;
      }
      verticesInfo[v].stamp = -1;
   }

   _stamp++;
   return false;
}

// Flips a path of at least one step. For edges unmatched, matched, unmatched, the start becomes
// covered, the bits turn to 1, 0, 1 and the end becomes covered, so _freeCount drops by two. The
// inner vertices merely change partners and keep their flags.
void GraphPerfectMatching::processPath()
{
   int a = path[0];
   int first_step = path[1];
   int first_edge = _graph.getVertex(a).neiEdge(first_step);

   // the first edge decides which coverage the start vertex gets; an edge
   // without a bit has no matched state
   if (_edgesMapping[first_edge] < 0)
      throw Error("processPath: invalid alternating path");

   bool b0 = _getBit(first_edge);

   VertexExtInfo &start = verticesInfo[a];
   if (start.inMatching == (b0 ? 0 : 1))
      throw Error("processPath: invalid alternating path");
   start.inMatching = b0 ? 0 : 1;
   _freeCount += b0 ? 1 : -1;

   bool b = b0;
   for (int i = 1; i < path.size(); i++)
   {
      const Vertex &v = _graph.getVertex(a);
      int u = v.neiVertex(path[i]);
      int e = v.neiEdge(path[i]);

      if (_edgesMapping[e] == -1)
         continue;

      // b is the new state of the edge at hand, so the edge must still hold the opposite; two
      // equal states in a row mean the path does not alternate.
      b = !b;
      if (_getBit(e) == b)
         throw Error("processPath: invalid alternating path");
      _setBit(e, b);
      a = u;
   }

   VertexExtInfo &end = verticesInfo[a];
   if (end.inMatching == (b ? 1 : 0))
      throw Error("processPath: invalid alternating path");
   end.inMatching = b ? 1 : 0;
   _freeCount += b ? -1 : 1;
}

bool GraphPerfectMatching::findMatching()
{
   _freeCount = 0;
   for (int i = 0; i < _verticesSetSize; i++)
   {
      int v = _verticesSet[i];
      if (checkVertex(v) && !verticesInfo[v].inMatching)
         _freeCount++;
   }

   if (_verticesSetSize == 0)
      return true;

   // An augmenting path lowers the count by two, so an odd count can never reach zero.
   if (_freeCount % 2 == 1)
      return false;

   while (_freeCount > 0)
   {
      // No path from any uncovered vertex ends the loop with _freeCount above zero, which the
      // return value reports as failure.
      if (!findAlternatingPath())
         break;
      processPath();
   }

   return _freeCount == 0;
}

const int *GraphPerfectMatching::getPath() const
{
   return path.data();
}

int GraphPerfectMatching::getPathSize() const
{
   return path.size();
}

// Copies the entries, so a path saved through getPath can be put back for processPath later. A
// length of zero or less leaves the path empty.
void GraphPerfectMatching::setPath(const int *entries, int length)
{
   path.clear();
   if (length <= 0)
      return;
   path.resize(length);
   memcpy(path.data(), entries, sizeof(int) * (size_t)length);
}

} // namespace tavrel
