#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpora (fuzz/corpus/TARGET/). Every seed is made here, so the
corpora can be regenerated and reviewed; findings kept from fuzzing runs sit beside them under
names starting with "finding-" and are left alone."""
import json
import os
import struct
import zlib

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def write(target, name, data):
    folder = os.path.join(ROOT, target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("utf-8")
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# --- event_frames: chunk-length bytes (count, lengths), then the stream ---------------------
def event_stream(count, lengths, body):
    return bytes([count] + lengths) + body


write("event_frames", "lf-two-events", event_stream(3, [1, 5, 2], b"event: a\ndata: 1\n\ndata: {\"x\": 2}\n\n"))
write("event_frames", "crlf-and-cr", event_stream(2, [7, 3], b"data: a\r\n\r\ndata: b\r\rdata: c\r"))
write("event_frames", "bom-and-utf8-split", event_stream(1, [2], b"\xef\xbb\xbfdata: caf\xc3\xa9 \xe2\x82\xac\n\n\n\ndata: \xff\xfe\n"))
write("event_frames", "unfinished-tail", event_stream(4, [0, 1, 0, 3], b": comment\n\n  data: tail  \r\n"))

# --- transcribed_text: position bytes (count, values), then a page text whose lines are labels --
write("transcribed_text", "folio-lines-and-prose",
      bytes([4, 8, 20, 10, 12]) + "12\nIn principio erat verbum et verbum erat apud deum\n\n7 \nf. 12r\nxiv\n".encode())
write("transcribed_text", "clusters-and-crlf",
      bytes([3, 0, 255, 9]) + "e\u0301\U0001F468\u200D\U0001F469 \r\n1v\n2r\n\u0661\u0662\n4611686018427387904v".encode())

# Mentions over the whole of a page of 2,000 short lines: every layout break makes a segment that
# names them all.
write("transcribed_text", "page-long-mentions-over-short-lines", bytes([6, 0, 255, 0, 255, 0, 255]) + b"a\n" * 2000)
# A page long enough to be cut in several pieces, with a CR LF pair and a flag pair where the
# first piece may end, and a mention from inside the first piece to the end.
write("transcribed_text", "long-page-across-pieces",
      bytes([4, 60, 255, 20, 30]) + b"x" * 4095 + b"\r\nab\n" + "\U0001F1EB\U0001F1F7\n".encode() * 300 +
      "e\u0301\n7\n".encode() * 400)

# --- transcription_frames: chunk-length bytes (count, lengths), then the reading stream --------
write("transcription_frames", "status-transcription-done",
      event_stream(3, [4, 9, 1], b'event: status\ndata: {"stage":"reading"}\n\nevent: transcription\ndata: '
                   b'{"id":"t","pages":[{"canvas":0,"lines":[{"id":"l","text":"d\xc3\xb1s"}]}]}\n\n'
                   b'event: done\ndata: {"lines":1}\n\n'))
write("transcription_frames", "error-and-crlf",
      event_stream(2, [5, 11], b'event: error\r\ndata: {"message":"no"}\r\n\r\nevent: error\rdata: {}\r\r'))
write("transcription_frames", "error-without-data",
      event_stream(2, [3, 6], b'event: status\ndata: {"stage":"s"}\n\nevent: error\n\n: c\nevent: error\r\n\r\n'
                   b'event: done\n\n'))
write("transcription_frames", "done-variants",
      event_stream(1, [3], b'event: done\ndata:\n\nevent: done\ndata: {"lines":"2"}\n\n: c\n\nevent: Done\ndata: 1\n\n'))


def nested(depth):
    """An object whose "x" holds arrays to `depth` levels in all."""
    return '{"t":"a","stage":"s","x":' + "[" * (depth - 1) + "]" * (depth - 1) + "}"


# An event at the nesting limit, then one past it that ends the stream, then one never delivered.
write("transcription_frames", "nested-past-the-limit",
      event_stream(2, [9, 200], ("event: status\ndata: " + nested(256) + "\n\nevent: status\ndata: " + nested(257)
                                  + "\n\nevent: status\ndata: {\"stage\":\"late\"}\n\n").encode()))

# --- ask_frames: chunk-length bytes (count, lengths), then an answer stream ---------------------
passage = {"n": 1, "itemKey": "K", "title": "Register", "creators": "Doe", "year": "1601", "itemType": "manuscript",
           "locator": "f. 12r", "quote": "Item p\u00e6id", "page": 3,
           "rects": [{"page": 3, "x0": 0.5, "y0": 1, "x1": 2, "y1": 3.25}],
           "facsimile": {"shelfmark": "MS 1", "repository": "Archive", "manifestUrl": "https://m.test/1", "leaves": 120}}
proposal = {"id": "p1", "source": 1, "itemKey": "K", "repository": "Archive", "shelfmark": "MS 1",
            "manifestUrl": "https://m.test/1", "leaf": "12r", "question": "Q", "dailyLimit": 5, "threadId": "t1"}
done = {"usage": {"input_tokens": 120, "output_tokens": 40, "cost_usd": 0.002, "seconds": 1.5},
        "threadId": "t1", "turnId": "u1", "model": "m", "mode": "library", "itemKeys": ["K"],
        "summary": {"title": "S"}, "exhibition": None}


def ask_frame(event, data, end="\n"):
    return ("event: " + event + end + "data: " + data + end + end).encode()


write("ask_frames", "answer-with-proposal",
      event_stream(4, [6, 13, 2, 9], ask_frame("status", '{"stage":"searching"}') + ask_frame("token", '{"t":"The "}')
                   + ask_frame("sources", json.dumps({"passages": [passage], "steps": [
                       {"n": 1, "action": "search", "args": {"q": "paid"}, "added": [1]}],
                       "map": {"works": 4, "complete": True}}))
                   + ask_frame("proposal", json.dumps(proposal))))
write("ask_frames", "error-done-and-crlf",
      event_stream(2, [5, 11], ask_frame("error", '{"message":"Busy.","degraded":null}', "\r\n")
                   + ask_frame("done", json.dumps(done), "\r\n") + ask_frame("error", "overloaded", "\r")
                   + b"event:\ttoken \ndata:{\"t\":\ndata: \"b\"}\n\n"))
write("ask_frames", "lenient-and-refused",
      event_stream(1, [3], ask_frame("done", '{"usage":{"inputTokens":5},"model":5}') + ask_frame("Token", '{"t":"x"}')
                   + b": c\n\nevent: done\ndata: {}\n\n\xef\xbb\xbfevent: token\ndata: {\"t\":\"\xc3\n"))
write("ask_frames", "ill-formed-bytes-and-many-lines",
      event_stream(3, [4, 40, 7], b"\xef\xbb\xbfevent: token\rdata: {\"t\":\"x\xe2\x82\"\rdata: }\r\r"
                   + b"event: \xc2\xa0token\xff\ndata: {\"t\":\"a\"}\n\ndata: \xff\n\n" + b": ping\r\n" * 300
                   + b"event: error\r\ndata: {\"message\":\"\xed\xa0\x80\"}\r\n\r\n"))
write("ask_frames", "nested-past-the-limit",
      event_stream(2, [9, 200], ask_frame("token", nested(256)) + ask_frame("token", nested(257))
                   + ask_frame("token", '{"t":"late"}')))

# --- json_models: replies of the three models --------------------------------------------
who_am_i = {
    "email": "ada@example.org", "is_admin": False, "display_name": "Ada", "avatar_url": "https://example.org/a.png",
    "connections": [{"id": "c1", "slug": "archive", "name": "Archive", "role": "owner", "hosted": True,
                     "is_default": True, "organisation": {"id": "o1", "name": "Org", "handle": "org"}},
                    {"id": "c2", "slug": "x", "name": "X", "role": "viewer", "hosted": False, "is_default": False}],
}
tree = {"nodes": [{"id": "n1", "title": "Fonds", "level": "fonds", "reference_code": "F 1",
                   "alternative_names": ["Alt"],
                   "children": [{"id": "n2", "title": "Series", "children": [{"id": "n3"}],
                                 "manuscripts": [{"id": "m1", "title": "MS 1"}]}]}],
        "counts": {"nodes": 3, "manuscripts": 1}}
captures = {"captures": [{"id": "k1", "sha256": "ab" * 32, "status": "ready", "label": "f. 1r", "position": 0,
                          "photos_local_identifier": "2024/a.jpg", "photos_cloud_identifier": ""},
                         {"id": "k2", "sha256": "cd" * 32, "status": "queued", "label": "f. 1v", "position": 3.0}]}
write("json_models", "who-am-i.json", json.dumps(who_am_i))
write("json_models", "catalogue-tree.json", json.dumps(tree))
write("json_models", "capture-list.json", json.dumps(captures))
write("json_models", "edge-numbers.json", '{"captures":[{"id":"\\u00e9\\ud83d\\ude00","position":1e3}],"counts":{"nodes":-0,"manuscripts":9007199254740993},"nodes":[]}')
write("json_models", "deep.json", '{"nodes":[' + '{"id":"a","children":[' * 40 + ']}' * 40 + ']}')
migration = {"id": "m1", "status": "copying_files", "phase": "files", "current_action": "Copying files",
             "error": None, "source": "zotero_local", "collections_total": 3, "collections_done": 3.0,
             "items_total": 120, "items_done": 120, "files_total": 9, "files_done": 2,
             "failed_files": {"ABCD1234": "not received", "\u00e9K": ""}, "connection_id": "c1", "destination_id": "d1"}
register_reply = {"files": [{"key": "K1", "status": "upload", "upload_url": "https://s.test/u?sig=1"},
                            {"key": "K2", "status": "exists", "upload_url": None},
                            {"key": "K3", "status": "rejected", "detail": "too large"}], "files_done": 4}
write("json_models", "migration.json", json.dumps(migration))
write("json_models", "migration-minimal.json", '{"id":"m","status":"queued","files_total":"3"}')
write("json_models", "local-register.json", json.dumps(register_reply))
reading_unit = {"id": "u1", "label": "L", "summary": "", "unitType": "letter", "place": "",
                "date": {"text": "1843", "earliest": "1843", "latest": "1843", "precision": "year"}}
reading_document = {
    "itemKey": "K1", "available": None, "source": {"kind": "attachment", "filename": "a.pdf", "ocr": True},
    "contents": [{"id": "b0", "title": "T", "index": 0, "depth": 0}],
    "blocks": [{"id": "b0", "inlines": [{"text": "A", "children": [{"text": "b"}, {"children": [{"text": "c"}]}]}]},
               {"id": "b1", "kind": "h2", "canvas": 3, "offset": 9}],
    "unit": reading_unit, "stale": "yes", "entities": [{"id": "e1"}],
    "mentions": [{"id": "m1", "entityId": "e1", "unitId": "u1", "nameAsWritten": "A", "role": "", "quote": "A",
                  "note": "", "verified": True, "confidence": 1}]}
reading_sequence = {"kind": "corpus", "entries": [{"id": "a", "unit": 0, "date": {"text": None, "earliest": "1850"}},
                                                  {"id": "b", "source": " "}], "truncated": True}
write("json_models", "reading-document.json", json.dumps(reading_document))
write("json_models", "reading-sequence.json", json.dumps(reading_sequence))
corpus_events = {"events": [{"id": "e1", "unit": -1, "date": {"text": "1843", "earliest": "1843", "latest": "1843",
                                                        "precision": "year"}, "latitude": 51.5, "verified": None,
                             "participants": ["Ada"], "status": "rejected"}],
                 "undatedEvents": [{"id": "e2", "date": None}], "unreadItemKeys": ["K9"]}
write("json_models", "corpus-events.json", json.dumps(corpus_events))
write("json_models", "event-update.json", '{"event":{"id":"e1","confidence":1.0},"edits":[{"id":"d","targetId":null}],"read":true}')
write("json_models", "place-proposals.json", json.dumps({"proposals": [{"entityId": "p1", "authority": {
    "id": "gn:1", "label": "London", "uri": "https://x.test/1", "latitude": 51.5}}, {"entityId": "p2"}],
    "remaining": 9223372036854775807}))
write("json_models", "geography.json", json.dumps({"items": [{"id": "g1", "item_key": "K1", "dated_by": "text",
    "latitude": 0, "longitude": 0, "evidence": {"quote": "at London", "more": [1, {"a": None}]}},
    {"id": "g2", "evidence": {"quote": 3}}], "coverage": {"unknown_date": 1}}))
promote_unit = {"unitId": "u1", "ordinal": 1, "unitType": "letter", "label": "L", "itemType": "letter", "title": "T",
                "date": "1843", "creators": [{"creatorType": "author", "lastName": "Lovelace"}], "summary": "",
                "pageStart": 3, "place": "", "promotable": True, "alreadyPromoted": False, "reason": "",
                "containerTitle": "C", "archive": "", "archiveLocation": ""}
write("json_models", "item-markup.json", json.dumps({"itemKey": "K1", "available": True, "stale": False,
    "sourceKind": "attachment", "attachmentKey": None, "charCount": 12, "entities": [],
    "mentions": reading_document["mentions"]}))
write("json_models", "promote-preview.json", json.dumps({"itemKey": "K1", "runId": "r1", "segmentation": "letters",
    "docType": "letterbook", "parentTitle": "P", "catalogue": {"manuscriptId": "m", "title": "MS"},
    "units": [promote_unit], "promotableCount": 1, "alreadyCount": 0}))
write("json_models", "promote-result.json", json.dumps({"itemKey": "K1", "runId": "r1", "count": 1,
    "created": [{"unitId": "u1", "ordinal": 1, "catalogueError": "needs a date"}], "catalogue": {"manuscriptId": "m"},
    "text": "abc", "offset": 0, "returned": 3, "hasMore": False, "totalChars": 3.0, "sourceKind": "note"}))

# A document's outline: nodes, the document-wide pins and notes grouped under node ids (a
# decomposed key among them), and the body of a refused save.
outline_node = {"id": "n2", "parentId": "n1", "position": 0, "depth": 1, "path": "1.1", "title": "Sources",
                "synopsis": "", "label": "", "status": "todo", "includeInCompile": True, "headingLevel": 2,
                "bodyMarkdown": "# Sources\n", "rev": 3, "wordCount": 1, "targetWords": 0.0}
write("json_models", "document-nodes.json", json.dumps({"nodes": [dict(outline_node, id="n1", parentId=None),
                                                                  outline_node]}))
pin = {"id": "s1", "nodeId": "n2", "itemKey": "K1", "title": "T", "creators": "Doe", "year": "1901",
       "attachmentKey": "", "locator": "p. 3", "quote": "", "role": "supports", "note": "", "noteId": "",
       "position": 0}
write("json_models", "document-grouped.json", json.dumps(
    {"sources": {"b": [pin], "e\u0301": [], "\u00e8": [dict(pin, id="s2")]},
     "notes": {"k2": [{"id": "t1", "nodeId": "n2", "text": "x", "position": 5}], "k10": []}}, ensure_ascii=False))
write("json_models", "node-save-conflict.json",
      json.dumps({"detail": {"detail": "Changed elsewhere", "serverRev": 8, "serverBody": "Theirs"}}))

# The writing material: a context with every member, a flat desk with earlier work, the lookups.
write_passage = {"excerpt": {"start": 0, "end": 4, "text": "Land"}, "chunkId": "c1", "itemKey": "K1",
                 "attachmentKey": "A1", "title": "Charters", "creators": "Doe, J.", "year": "1901", "page": 12.0,
                 "pageLabel": "xii", "text": "Land granted by seal.", "section": None, "score": 0.82,
                 "reasons": ["topic"]}
write_work = {"itemKey": "K1", "title": "Charters", "creators": "Doe, J.", "year": "1901", "pinned": None}
write_context = {"context": {"documentId": "d1", "nodeId": "n1", "title": "Grants", "synopsis": "", "selection": "",
                             "hasWriting": True},
                 "planNotes": [{"id": "p1", "text": "Start with the abbey."}], "works": [write_work],
                 "research": [{"id": "r1", "title": "Witnesses", "url": "https://x.test/r1", "itemKeys": ["K1"]}],
                 "sectionPassages": [write_passage], "annotations": [], "libraryPassages": [],
                 "focused": {"work": write_work, "relevance": "high", "passages": [], "annotations": [write_passage]},
                 "coverage": {"indexed": 40, "indexable": 42, "pending": 2}}
write("json_models", "write-context.json", json.dumps(write_context))
write("json_models", "writing-desk.json", json.dumps(dict(write_context, research=[], earlier=[
    {"id": "e1", "kind": "plan_note", "originId": "p1", "title": "Plan", "text": "x", "itemKeys": [],
     "locator": {"documentId": "d1", "unit": 3, "page": None}, "madeAt": None, "score": 1, "reasons": []}],
    analysis=None)))
write("json_models", "write-lookups.json", json.dumps({"notes": [write_passage], "reason": None, "works": [write_work],
                                                       "annotations": [], "summaries": []}))

# --- json_models: shapes next to the limits on what is built from a reply ------------------------
def collection(key, name, parent):
    return {"key": key, "name": name, "numItems": 0, "parentCollection": parent if parent else False}


def chain(depth, length, prefix="c"):
    return [collection(prefix + str(i), chr(ord("a") + i % 26) * length, prefix + str(i - 1) if i else None)
            for i in range(depth)]


project = []
for level in range(40):
    parent = "h" + str(level - 1) if level else None
    project.append(collection("h" + str(level), chr(ord("a") + level % 26) * 50, parent))
    project += [collection("h%ds%d" % (level, s), chr(ord("A") + s) * 50, parent) for s in range(3)]
write("json_models", "collections-deep-project.json", json.dumps({"count": len(project), "collections": project}))
long_chain = chain(300, 100)
write("json_models", "collections-chain-past-the-floor.json",
      json.dumps({"count": len(long_chain), "collections": long_chain}))


def mark(reading, start, end):
    return {"id": "%s%d" % (reading[0], start), "kind": "hi", "reading": reading, "start": start, "end": end,
            "source": "user"}


def transcription(lines):
    good = {"id": "g", "order": 0, "text": "Item paid", "annotations": [mark("diplomatic", 0, 4)]}
    return json.dumps({"id": "t", "pages": [{"canvas": 0, "lines": [good] + lines}, {"canvas": 1, "lines": [good]}]})


write("json_models", "transcription-marks-in-both-readings.json", transcription([
    {"id": "b", "order": 1, "text": "d" * 1300, "expandedText": "e" * 1300,
     "annotations": [mark("diplomatic", 2 * i, 2 * i + 1) for i in range(600)]
     + [mark("expanded", 2 * i, 2 * i + 1) for i in range(600)]}]))
write("json_models", "transcription-lines-past-the-limits.json", transcription([
    {"id": "n", "order": 1, "text": "x" * 602, "annotations": [mark("diplomatic", i, 602 - i) for i in range(300)]},
    {"id": "m", "order": 2, "text": "y" * 2004, "typeId": "MarginTextZone",
     "annotations": [mark("diplomatic", 2 * i, 2 * i + 1) for i in range(1001)]}]))

# --- json_models: manuscript sources ------------------------------------------------------------
surrogates = {
    "resource": {"key": "R1", "item_key": "K1", "manuscript_id": None},
    "parts": [{"id": "p1", "label": "1r", "kind": "leaf", "sequence_index": 0}],
    "sets": [{"id": "s1", "title": "Scans", "is_reading_set": True, "origin": None, "relation_to_id": "s0",
              "surrogates": [{"id": "g1", "source": {"kind": "capture", "image_path": "/media/g1.jpg?sig=a+b",
                                                     "canvas_index": 3}, "depicts_part_id": "p1",
                              "superseded": False, "sequence_index": 2.0}]}],
    "reading": {"default": "s1"}, "vocabularies": {"roles": {"id": "roles", "terms": ["recto", "verso"]}},
}
exchanged_text = {
    "id": "T1", "item_key": "K1", "revision": 4, "head": None, "tei": "<TEI><pb n=\"1r\"/></TEI>",
    "upstream": {"title": "Hours", "year": 1490, "nested": {"a": [1, None, True]}},
    "page_map": [{"ordinal": 1, "source_key": "iiif:K1", "canvas": 0}],
    "pages": [{"ordinal": 1, "label": "1r", "facs": "#f1", "id": "pb1"}],
}
alignment = {"text_id": "T1", "revision": 2, "ordinal": 1, "canvas": 9, "unmatched_words": 1,
             "lines": [{"line_id": "l1", "status": "matched", "confidence": 0.92, "quote": "Domine"}]}
facsimile_state = {
    "linked": True, "capturesAvailable": None,
    "facsimile": {"manifestUrl": "https://iiif.example/m.json", "canvasCount": 212, "viewerUrl": None},
    "captures": {"facsimileId": "F1", "count": 3, "itemKey": "K1"},
    "sources": [{"key": "iiif:K1", "kind": "iiif", "status": "ready", "error": "", "label": "Hours",
                 "manifestUrl": "https://iiif.example/m.json", "pageCount": 212, "repository": "Bodleian",
                 "shelfmark": "MS Douce 1"}],
}
leaves = {"sourceKey": "iiif:K1", "canvases": [{"index": 0, "label": "1r", "width": 800, "height": None}],
          "totalCanvases": 212, "returned": 1, "offset": 0, "hasMore": True}
write("json_models", "resource-surrogates.json", json.dumps(surrogates))
write("json_models", "exchanged-text.json", json.dumps(exchanged_text))
write("json_models", "tei-alignment.json", json.dumps(alignment))
write("json_models", "facsimile-state.json", json.dumps(facsimile_state))
write("json_models", "leaves-page.json", json.dumps(leaves))
write("json_models", "exchanged-text-list.json", '{"items":[{"id":"a"},{"id":"b","title":"x","revision":9007199254740993}]}')

# --- manuscript_replies: mode (even: leaf headers label NUL width NUL height; odd: byte path) ---
write("manuscript_replies", "headers-plain", b"\x00f. 1r\x00640\x00+480")
write("manuscript_replies", "headers-latin1-and-bad-sizes", b"\x00Fol. 3\xe9\x00 640\x0012345678901234567890")
write("manuscript_replies", "headers-extremes", b"\x02\xff\xc3\x00-9223372036854775808\x00-")
write("manuscript_replies", "path-with-query", b"\x01/media/s/1.jpg?sig=x+y&b=%2B&&c")
write("manuscript_replies", "path-elsewhere", b"\x01https://elsewhere.example/x")
write("manuscript_replies", "path-at-host", b"\x01@elsewhere.example/a b")
write("manuscript_replies", "path-dots", b"\x01/a/%2e%2E/b")
write("manuscript_replies", "path-query-only", b"\x01?x=1")

ask_turn = {"id": "u1", "ordinal": 0, "question": "Q", "answer": "A", "mode": "library", "itemKeys": ["K"],
            "sources": [passage, "loose", [1, None]], "usage": done["usage"], "model": "m", "degraded": False,
            "documentId": "d1", "proposal": proposal, "steps": [{"n": 1, "args": {"k": [True, 2.5]}}],
            "createdAt": "2026-05-01T10:00:00Z"}
write("json_models", "ask-thread.json", json.dumps({"id": "t1", "title": "T", "turnCount": 2, "createdAt": "c",
                                                     "turns": [ask_turn, {"id": "u2", "proposal": None}],
                                                     "threads": [{"id": "t1", "title": "T", "turnCount": 2}]}))
write("json_models", "ask-document.json", json.dumps({"id": "d1", "url": "/documents/d1", "title": "T",
                                                       "bodyMarkdown": "# T", "citationSources": [passage],
                                                       "state": None, "enabled": True, "synth": {"enabled": False,
                                                                                                  "model": "x"}}))
write("json_models", "ask-save-and-summary.json", json.dumps({
    "id": "d1", "url": "u", "kind": "note", "title": "T", "status": "draft", "version": 1, "createdSurface": "macos",
    "createdBy": "u", "zoteroNoteConflict": False, "alreadySaved": True, "state": "ready",
    "document": {"id": "d1", "url": "u", "title": "T", "status": "final"}, "readMode": "full",
    "suggestions": [{"id": "s", "kind": "k", "label": "L", "question": "Q"}], "indexedSources": 7}))

# Replies of the other areas, one block per area; a realistic reply or two per model, most of them
# the bodies the area's decoding tests use.
def json_seeds(area, seeds):
    for name, body in seeds.items():
        write("json_models", f"{area}-{name}.json", body if isinstance(body, str) else json.dumps(body))


json_seeds("connections", {
    "connection-row": {"id": "c1", "name": "Archive", "hosted": True, "is_default": False, "slug": "archive",
                       "import_complete": True, "collection_key": "COLL1234", "intended_project_id": None,
                       "organisation": {"id": "o1", "name": "Org", "handle": "org"}, "role": "owner"},
})
json_seeds("captures", {
    "batch": {"repository": "BnF", "shelfmark": "lat. 1", "item_key": "K1",
              "files": [{"sha256": "b", "status": "duplicate"},
                        {"sha256": "a", "status": "upload", "upload_url": "https://s/1"}]},
    "statuses": {"statuses": {"c1": {"status": "ready", "error": ""}, "c2": {"status": "failed", "error": "bad"}}},
})
json_seeds("uploads", {
    "signed-ticket": {"upload_url": "https://s/u", "expires_at": "e", "max_mb": 5},
    "ingest-file": {"ingest_id": "i1", "group_id": "g1", "filename": "a.mp4", "size_bytes": 12, "status": "duplicate",
                    "already_ingested": True, "item_key": "K", "candidates": [
                        {"candidate_token": "t", "provider": "", "summary": "", "title": "", "date": "",
                         "itemType": "", "identifiers": {}}]},
    "ingest-request": {"group_id": "g1", "method": "PUT", "expires_in": 900, "max_mb": 200, "single_use": True,
                       "files": [{"ingest_id": "i1", "filename": "a.pdf", "status": "pending",
                                  "upload_url": "https://s/u?sig=1"}]},
})
json_seeds("local-import", {
    "pending-files": {"keys": ["B", "A", "B"], "more": 1},
})
json_seeds("account", {
    "profile": {"email": "ada@example.org", "display_name": "Ada", "handle": "ada", "bio_markdown": "*hi*",
                "avatar_url": None, "public_avatar_url": "https://s/a.png", "keycloak_synced": True},
    "deletion-status": {"status": "scheduled"},
    "institution": {"configured": True, "institution_name": "Uni", "ezproxy_base": "https://ez/",
                    "openurl_base": "https://ou/"},
    "mcp-setup": {"mcp_url": "https://s/mcp", "oauth_client_id": "cid"},
    "support-ticket": {"id": 7, "number": "T-7", "title": "Help", "state": "open", "updated_at": "2026-01-01",
                       "url": "https://s/t/7"},
})
json_seeds("recordings", {
    "stream-url": {"url": "https://cdn.example/a.mp4", "expiresAt": 1700000000},
    "transcript": {"attachmentKey": "A", "job": {"state": "done"}, "available": True, "transcriber": None,
                   "speakers": [], "segments": []},
})
json_seeds("search", {
    "everywhere": {"query": "folio", "groups": [
        {"kind": "items", "results": [{"id": "i1", "title": "Letter", "detail": "1790",
                                       "updatedAt": "2024-05-01T10:00:00Z"}, {"id": "i2", "title": None}]},
        {"kind": "manuscripts", "results": []}]},
})
json_seeds("vocabularies", {
    "vocabulary": {"id": "v", "name": "N", "terms": [], "connection_id": "c", "used_by": [{"perspective_name": "A"}]},
})
json_seeds("workspace", {
    "item-copy": {"id": "cp1", "status": "done", "destination_id": "d1", "copied": 3, "already_there": 1,
                  "failed": {"K9": "no file"}, "files_total": 4, "files_done": 4, "error": ""},
})
json_seeds("exhibitions", {
    "summary": {"id": "e1", "title": "Letters", "subtitle": "", "slug": "letters", "status": "published",
                "visibility": "public", "published_at": "2026-01-01", "updated_at": None, "url": "https://s/e/1"},
})
entity = {"id": "e", "name": "E", "kind": "person", "aliases": ["Ed"], "mentions": 2, "itemKey": "K"}
json_seeds("analysis", {
    "corpus-summary": {"id": "c1", "name": "N", "description": "", "itemCount": 2, "analysedCount": 1},
    "corpus-detail": {"corpus": {"id": "c1", "name": "N", "description": "", "itemCount": 1, "analysedCount": 0},
                      "items": [{"itemKey": "K", "title": "T", "creators": "A", "year": "1900", "missing": False,
                                 "queued": True, "run": None}],
                      "totals": {"items": 1, "analysed": 0}, "refused": [{"itemKey": "L", "reason": "no text"}]},
    "corpus-estimate": {"items": [{"itemKey": "K", "title": "T", "status": "ready", "model_label": "m",
                                   "estimated_cost_usd": 0.25}], "toRun": 1, "totalEstimatedCostUsd": 0.25},
    "analysis-started": {"queued": 1, "skipped": [{"itemKey": "L", "reason": "no text"}]},
    "corpus-entities": {"entities": [entity], "total": 1},
    "corpus-timeline": {"units": [], "undated": 2, "truncated": True},
    "corpus-network": {"nodes": [entity], "edges": [{"source": "e", "target": "f", "relType": "knows", "detail": "",
                                                     "weight": 2, "evidence": ["u1"]}], "truncated": False},
    "merge-proposal": {"score": 0.9, "kind": "person", "a": entity, "b": dict(entity, id="f", name="Ed")},
    "payload": {"run": None, "units": [], "entities": [entity], "mentions": []},
    "entity-evidence": {"entity": entity, "mentions": []},
})
json_seeds("annotations", {
    "created": {"created": "A1", "attachment_key": "K", "page": 3, "topicIds": ["t1"]},
    "updated": {"updated": "A1", "comment": "c", "colour": "#ffd400"},
    "deleted": {"deleted": "N 1"},
    "topics-of-annotation": {"annotationKey": "A1", "topicIds": ["t1", "t2"]},
    "library-annotations": {"attachment_key": "K", "count": 0, "annotations": []},
    "topic-row": {"id": "t", "name": "N", "threshold": 0.5, "autoLabel": True, "updatedAt": "2026-01-01",
                  "noteCount": 4},
    "topics": {"topics": [{"id": "t", "name": "N", "slug": "n", "description": "", "source": "user",
                           "documentId": "", "nodeId": "", "autoLabel": False}]},
})
json_seeds("catalogue", {
    "repository": {"id": "r", "title": "Library", "level": "repository", "children": [], "manuscripts": [],
                   "reference_code": "", "alternative_names": []},
    "authority": {"id": "a", "kind": "place", "label": "Rome", "uri": "", "source": "manual", "latitude": 41.9,
                  "longitude": 12.5},
    "description": {"fields": [{"key": "isdiah:place", "authority_kind": "place"}],
                    "values": [{"field_key": "isdiah:place", "kind": "authority",
                                "authority": {"id": "a", "kind": "place", "label": "Rome", "uri": ""}}],
                    "inherited": [], "issues": []},
    "folio-label": {"id": "p", "label": "2r", "captures": [], "override": "ii", "sequence_index": 2,
                    "labels_by_system": {"a": "1"}},
    "folio-state": {"manuscript": {"id": "m"}, "folios": [
        {"id": "p1", "sequence_index": 0},
        {"id": "p2", "sequence_index": 1, "label": "1v", "override": "", "labels_by_system": {"modern": "2"}}],
        "pool": []},
    "node-ref": {"id": "n", "title": "T", "level": "repository", "x": 1},
    "node-deletion": {"title": "T", "nodes": 3, "manuscripts": 12},
    "reference-plan": {"steps": [], "creates": {"nodes": 0, "manuscripts": 0}, "reuses": 0},
    "reference-result": {"reused": 1, "manuscripts": [], "nodes_created": 0, "manuscripts_created": 0},
})
json_seeds("documents", {
    "summary": {"id": "d1", "title": "T", "kind": "note", "status": "draft", "version": 2},
    "detail": {"id": "d1", "title": "T", "version": 2, "bodyMarkdown": "# T", "sources": [], "citationSources": []},
    "page": {"total": 1, "start": 0, "documents": [{"id": "d1", "title": "T", "kind": "note", "status": "draft",
                                                    "version": 2}]},
    "version": {"version": 1, "excerpt": "E", "createdAt": "t"},
    "compiled": {"bodyMarkdown": "# T", "html": "<h1>T</h1>"},
})
json_seeds("reference-import", {
    "limits": '{"zotero_max_file_mb":50.0}',
    "candidate": {"candidate_token": "t", "provider": "crossref", "summary": "S", "title": "T", "date": "1900",
                  "itemType": "book", "identifiers": {"doi": "10.1/x"}},
    "saved": {"created": "K1", "title": "T", "job_id": "j",
              "pdf": {"status": "Attached", "resolver": "unpaywall", "detail": "d", "note": "n"}},
})
graph_node = {"key": "K", "title": "T", "creators": "A", "authors": ["A"], "year": "1900", "itemType": "book",
              "distance": 0, "degree": 2, "shownDegree": 1, "scanned": True, "seed": True}
json_seeds("library", {
    "created-item": {"created": "K1"},
    "search-item": {"key": "K", "itemType": "book", "title": "T", "date": "1900", "creators": "A; B",
                    "collections": ["C"], "tags": ["t"]},
    "search": {"count": 1, "start": 0, "total": 9, "items": [
        {"key": "K", "itemType": "book", "title": "", "date": "", "creators": "A; B", "collections": [], "tags": []}]},
    "children": {"hasSourceContent": True, "item_key": "K", "attachments": [], "notes": []},
    "record": {"key": "K", "DOI": "10.1/x", "tags": ["a"], "numChildren": 3, "title": 7, "ISBN": []},
    "note-created": {"created": "N1", "existing": False},
    "bibliography-entry": {"key": "K", "citation": "(A 1900)", "bib": "<div>A. T. 1900.</div>"},
    "graph": {"mode": "items", "seeds": ["K"], "nodes": [graph_node],
              "edges": [{"source": "K", "target": "L", "matchedOn": "doi", "citations": 1}],
              "truncated": False, "hiddenNodes": 0, "library": {"links": 5, "citingWorks": 2}},
    "index-status": {"found": True, "state": "done", "settled": True, "queued": False, "coverage": "full",
                     "ocrState": "none", "charCount": 1, "pageCount": 1, "error": ""},
    "exists": {"exists": False, "match": {"key": "K1", "itemType": "book", "title": "T", "date": "1900",
                                          "matchedOn": "isbn"}},
    "item-template": {"itemType": "book", "fields": ["title", "date"], "creatorTypes": ["author", "editor"]},
})
json_seeds("library-collections", {
    "collections": {"count": 0, "collections": []},
    "created": {"created": "C", "name": "N"},
    "membership": {"collection": "C", "added": ["a"], "removed": [], "errors": {"b": "no such item"}},
    "tags": {"count": 1, "total": 1, "start": 0, "tags": ["a"]},
})
target = {"kind": "item", "item_key": "K", "title": "T", "reference_code": "", "source_key": "", "region": "",
          "canvas_index": 2}
perspective = {"id": "p1", "name": "N", "description": "", "kind": "custom", "is_builtin": False,
               "sequence_index": 0, "connection_id": ""}
perspective_node = {"id": "n1", "label": "Box 1", "level_id": "l1", "level_name": "Box", "depth": 1,
                    "sequence_index": 0, "parent_id": None, "values": {"date": "1790", "gone": None},
                    "target": target, "children": []}
json_seeds("perspectives", {
    "perspective": perspective,
    "level": {"id": "l1", "name": "Box", "depth": 1, "fields": []},
    "node": perspective_node,
    "detail": {"perspective": perspective, "levels": [{"id": "l1", "name": "Box", "depth": 1, "fields": []}],
               "nodes": [perspective_node], "counts": {"levels": 1, "nodes": 1}},
    "node-deletion": {"label": "L", "nodes": 3},
    "placement": {"perspective_id": "p1", "perspective_name": "N", "node_id": "n1", "label": "Box 1",
                  "level_name": "Box", "breadcrumb": [{"id": "n0", "label": "Fonds"}], "target": target},
})
json_seeds("transcription", {
    "manuscript": {"id": "t1", "itemKey": "K", "status": "draft", "pages": [
        {"canvas": 0, "lines": [{"id": "l1", "text": "In principio", "annotations": [
            {"id": "a", "kind": "k", "reading": "I", "start": 0, "end": 1, "source": "user"}]}]}], "version": 2},
    "snapshot": {"id": "s1", "version": 1, "label": "L", "source": "user"},
    "snapshot-detail": {"id": "s1", "version": 1, "label": "L", "pages": [], "textTypes": []},
    "state": {"krakenAvailable": True, "visionAvailable": False, "selectedModel": "m",
              "transcription": {"id": "t1", "pages": []}, "canvasFolios": ["1r", None]},
})

# --- bridge_parser: the value grammar of bridge_value_builder.hpp ------------------------------
WORDS = ["type", "token", "access_token", "expires_at", "signedOut", "requestSignIn", "destination", "importMedia",
         "importZotero", "connection_id", "accountChanged", "projectChanged", "openCapture", "reauthenticate",
         "openDestination", "kind", "identifier", "repository", "shelfmark", "item_key", "target_label", "slug",
         "name", "", "/library?q=a", "__proto__", "constructor", "abc", "r\n", "x\0y", "\xff", "signedout"]


def word(text):
    if text in WORDS:
        return bytes([WORDS.index(text)])
    raw = text.encode("utf-8")
    return bytes([0x80, len(raw)]) + raw


def value(v):
    if v is None:
        return b"\x00"
    if isinstance(v, bool):
        return bytes([1, int(v)])
    if isinstance(v, int) and 0 <= v < 256:
        return bytes([3, v])
    if isinstance(v, float):
        return b"\x02" + struct.pack(">d", v)
    if isinstance(v, str):
        return b"\x04" + word(v)
    if isinstance(v, list):
        return bytes([6, len(v)]) + b"".join(value(x) for x in v)
    if isinstance(v, dict):
        return bytes([7, len(v)]) + b"".join(word(k) + value(x) for k, x in v.items())
    raise TypeError(v)


write("bridge_parser", "token", value({"type": "token", "access_token": "abc", "expires_at": 1.7e12}))
write("bridge_parser", "request-sign-in", value({"type": "requestSignIn", "destination": "/library?q=a"}))
write("bridge_parser", "open-destination", value({"type": "openDestination", "kind": "abc", "identifier": "x\0y"}))
write("bridge_parser", "import-zotero", value({"type": "importZotero", "connection_id": ""}))
write("bridge_parser", "import-media", value({"type": "importMedia", "repository": "abc", "shelfmark": "abc",
                                               "item_key": "abc", "target_label": "r\n"}))
write("bridge_parser", "project-changed", value({"type": "projectChanged", "slug": "abc", "name": "abc",
                                                  "identifier": 7}))
write("bridge_parser", "not-a-dictionary", value(["type", "token"]))

# --- page_value: limits (depth, elements, values, text bytes), then nodes ----------------------
# node kinds: 0 undefined 1 null 2 boolean 3 number 4 string 5 date 6 array 7 object 8 function
#             9 string with an unpaired surrogate; references are node indexes (count = undefined).
def page(limits, nodes):
    out = bytes(limits) + bytes([len(nodes) - 1])
    for node in nodes:
        out += node
    return out


def string(text):
    raw = text.encode("utf-8")
    return bytes([4, len(raw)]) + raw


def array(length, refs):
    return bytes([6, length, len(refs)] + refs)


def obj(members):
    out = bytes([7, len(members)])
    for name, ref in members:
        raw = name.encode("utf-8")
        out += bytes([len(raw)]) + raw + bytes([ref])
    return out


write("page_value", "message", page([7, 7, 40, 63], [obj([("type", 1), ("token", 2), ("list", 3)]), string("token"),
                                                      string("abc"), array(3, [4, 5]), b"\x03" + struct.pack(">d", 1.5),
                                                      b"\x05" + struct.pack(">d", 1e12)]))
write("page_value", "shared-and-cyclic", page([7, 7, 40, 63], [array(4, [1, 1, 2, 0]), obj([("a", 3)]),
                                                                obj([("self", 2)]), string("x")]))
write("page_value", "holes-and-undefined", page([3, 2, 9, 10], [array(200, [1]), obj([("u", 2), ("f", 3)]),
                                                                 b"\x00", b"\x08"]))
write("page_value", "surrogate-and-nul", page([7, 7, 40, 63], [obj([("s", 1), ("n", 2)]), b"\x09\x02ab",
                                                                string("a\0b")]))

# --- url: mode (0 segment, 1 query name and value, 2 parsers), then text ------------------------
write("url", "segment-slash", b"\x00a/b?c#d%2F..")
write("url", "segment-dotdot", b"\x00..")
write("url", "query", b"\x01\x07first&=q" + "a+b=c&d %25 é".encode())
write("url", "parse-absolute", b"\x02HTTPS://User@Example.ORG:8443/a/./b/../c?x=1&y=%41#frag")
write("url", "parse-reference", b"\x02../../up?q=a&&b=&c")
write("url", "parse-ipv6", b"\x02http://[::1]:80/p")

# --- rich_text: one byte (odd: note, even: field), then the rich text ---------------------
write("rich_text", "note-paragraphs", b"\x01<p>One<br>Two &amp; <b class='x'>three</b></p>")
write("rich_text", "field-inline", b"\x00x<sup>2</sup> H<sub>2</sub>O <span style=\"color: red; Font-Weight: bold\">b</span>")
write("rich_text", "note-links", b"\x01<a href=\"HTTPS://e.org/?a=1&amp;b=2\">x</a><a href=\"javascript:alert(1)\">y</a>")
write("rich_text", "note-lists", b"\x01<ol><li>a<ul><li>b</li></ul></li><li>c</li></ol><blockquote>q</blockquote>")
write("rich_text", "fallback-unknown-reference", b"\x01caf&eacute; <B onclick=x>ok</B> <script>x</script><b<x>y>")
write("rich_text", "references", b"\x00&#5&#51;; &amp;lt; &#38;#65; &#x41;&#X42; &#55296;&#65; &AMP;")
write("rich_text", "scripts-and-comments", b"\x01<div>a<script>b<script>c</script>d</script><!--e--><![CDATA[f]]><style>g</style></div>")
write("rich_text", "ill-formed-utf8", b"\x01<i>\xff\xfe</i>&\xc3")

# --- sign_in_callback: "state\n" then the callback address ---------------------------------------
write("sign_in_callback", "good", "st8\norvale://auth/callback?state=st8&code=c0de")
write("sign_in_callback", "upper-scheme", "s\nORVALE://auth/callback?code=x&state=s&state=t")
write("sign_in_callback", "wrong-path", "s\norvale://auth/callback/?state=s&code=x")
write("sign_in_callback", "escaped", "a b\norvale://auth/callback?state=a%20b&code=%2F%2E%2E")
write("sign_in_callback", "destination", "x\n/library/../..//evil.example?q=1")

# --- shell_profile: profiles -----------------------------------------------------------------
write("shell_profile", "empty", b"")
write("shell_profile", "no-final-newline", b"export EDITOR=vim\nalias ll='ls -l'")
write("shell_profile", "crlf-latin1", b"# caf\xe9\r\nexport A=1\r\n")
write("shell_profile", "mentions-bin", b'export PATH="$HOME/.local/bin:$PATH"\n')


# --- photo_files: file bytes -----------------------------------------------------------------
def ifd(entries, base, trailer_ifds=b""):
    """A little-endian IFD at offset `base` (entries: tag, type, count, bytes)."""
    table = struct.pack("<H", len(entries))
    data = b""
    data_start = base + 2 + 12 * len(entries) + 4
    for tag, kind, count, raw in sorted(entries):
        if len(raw) <= 4:
            table += struct.pack("<HHI", tag, kind, count) + raw.ljust(4, b"\0")
        else:
            table += struct.pack("<HHII", tag, kind, count, data_start + len(data))
            data += raw + (b"\0" if len(raw) % 2 else b"")
    return table + b"\0\0\0\0" + data


def ascii(tag, text):
    raw = text.encode() + b"\0"
    return (tag, 2, len(raw), raw)


def rationals(tag, pairs):
    return (tag, 5, len(pairs), b"".join(struct.pack("<II", a, b) for a, b in pairs))


def tiff():
    # Lay out IFD0, then the EXIF IFD, then the GPS IFD, each after the previous one.
    exif_entries = [ascii(0x9003, "2024:05:17 10:11:12"), ascii(0x9291, "250"), ascii(0x9011, "+02:00")]
    gps_entries = [ascii(0x0001, "N"), rationals(0x0002, [(48, 1), (51, 1), (2964, 100)]),
                   ascii(0x0003, "W"), rationals(0x0004, [(2, 1), (21, 1), (0, 1)])]
    ifd0 = [ascii(0x010F, "Maker"), ascii(0x0110, "Model 1"), (0x0112, 3, 1, struct.pack("<H", 6)),
            (0x8769, 4, 1, b"\0\0\0\0"), (0x8825, 4, 1, b"\0\0\0\0")]
    first = ifd(ifd0, 8)
    exif_at = 8 + len(first)
    exif = ifd(exif_entries, exif_at)
    gps_at = exif_at + len(exif)
    ifd0[3] = (0x8769, 4, 1, struct.pack("<I", exif_at))
    ifd0[4] = (0x8825, 4, 1, struct.pack("<I", gps_at))
    first = ifd(ifd0, 8)
    assert 8 + len(first) == exif_at
    return b"II*\0" + struct.pack("<I", 8) + first + exif + ifd(gps_entries, gps_at)


def segment(marker, payload):
    return bytes([0xFF, marker]) + struct.pack(">H", len(payload) + 2) + payload


def jpeg(with_exif=True, cut=None):
    sof = segment(0xC0, bytes([8]) + struct.pack(">HH", 2, 3) + bytes([1, 1, 0x11, 0]))
    sos = segment(0xDA, bytes([1, 1, 0, 0, 63, 0]))
    data = b"\xFF\xD8" + (segment(0xE1, b"Exif\0\0" + tiff()) if with_exif else b"") + sof + sos
    data += b"\x12\x34\xFF\x00\x56" + b"\xFF\xD9"
    return data[:cut] if cut else data


def png():
    def chunk(kind, payload):
        return struct.pack(">I", len(payload)) + kind + payload + struct.pack(">I", zlib.crc32(kind + payload))
    raw = b"\0\xff\0\0"
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


write("photo_files", "jpeg-exif-gps.jpg", jpeg())
write("photo_files", "jpeg-plain.jpg", jpeg(with_exif=False))
write("photo_files", "jpeg-cut-short.jpg", jpeg(cut=-2))
write("photo_files", "jpeg-cut-in-header.jpg", jpeg(cut=40))
write("photo_files", "exif-block.tiff", b"Exif\0\0" + tiff())
write("photo_files", "one-pixel.png", png())
write("photo_files", "empty", b"")
write("photo_files", "one-byte.jpg", b"\xFF")
write("photo_files", "jpeg-start-only.jpg", b"\xFF\xD8")
# Its frame claims 20000 x 20000 pixels; the scan data ends at the end-of-image marker after a
# few bytes.
write("photo_files", "jpeg-ends-early.jpg", jpeg(with_exif=False).replace(struct.pack(">HH", 2, 3),
                                                                         struct.pack(">HH", 20000, 20000), 1))
# Frames whose decode keeps every coefficient of the image: a progressive one of three
# full-resolution components claiming 22360 x 22360 pixels (a first scan of their DC
# coefficients), and a sequential one whose first scan holds one of its three components.
def frame_and_scan(marker, width, height, scan_components):
    sof = segment(marker, bytes([8]) + struct.pack(">HH", height, width) +
                  b"".join(bytes([i, 0x11, 0]) for i in (1, 2, 3)))
    spectral = bytes([0, 0, 0]) if marker == 0xC2 else bytes([0, 63, 0])
    sos = segment(0xDA, bytes([len(scan_components)]) + b"".join(bytes([i, 0]) for i in scan_components) + spectral)
    return b"\xFF\xD8" + sof + sos + b"\x12\x34\xFF\x00\x56" + b"\xFF\xD9"


write("photo_files", "jpeg-progressive-claiming-22360.jpg", frame_and_scan(0xC2, 22360, 22360, [1, 2, 3]))
write("photo_files", "jpeg-sequential-in-three-scans.jpg", frame_and_scan(0xC0, 640, 480, [1]))
# Stray bytes where a marker is due, which libjpeg skips: two zero bytes before the frame
# header, one before the scan header, a stuffed FF 00 before the EXIF segment; and stray bytes
# that run to the end of the file.
plain, with_exif = jpeg(with_exif=False), jpeg()
write("photo_files", "jpeg-stray-bytes-before-markers.jpg",
      plain.replace(b"\xFF\xC0", b"\0\0\xFF\xC0", 1).replace(b"\xFF\xDA", b"\x55\xFF\xDA", 1))
write("photo_files", "jpeg-stuffed-pair-before-exif.jpg", with_exif[:2] + b"\xFF\x00\x07" + with_exif[2:])
write("photo_files", "jpeg-stray-bytes-to-end.jpg", plain[:2] + b"\x01\x02\x03" * 20)
# Bytes where a marker is due, each skip short: stray bytes between temporary markers, and empty
# scan headers one after another.
write("photo_files", "jpeg-stray-pattern.jpg", b"\xFF\xD8" + b"\x00\xFF\x01" * 400)
write("photo_files", "jpeg-empty-scans.jpg", b"\xFF\xD8" + b"\xFF\xDA\x00\x02" * 300)
# Whole pictures whose metadata no reader parses: an EXIF block whose first directory lies far
# past its end, one of an unknown byte order, and an ICC profile in chunks written in reverse
# order (the chunk that says it is the last one first).
write("photo_files", "jpeg-exif-offset-past-block.jpg",
      plain[:2] + segment(0xE1, b"Exif\0\0II*\0" + struct.pack("<I", 0x7FFF0000)) + plain[2:])
write("photo_files", "jpeg-exif-unknown-byte-order.jpg",
      plain[:2] + segment(0xE1, b"Exif\0\0XX*\0" + struct.pack("<I", 8) + b"\0" * 6) + plain[2:])
profile = struct.pack(">I", 128) + b"\0" * 124
write("photo_files", "jpeg-icc-chunks-reversed.jpg",
      plain[:2] + b"".join(segment(0xE2, b"ICC_PROFILE\0" + bytes([n, 4]) + profile[(n - 1) * 32:n * 32])
                           for n in (4, 3, 2, 1)) + plain[2:])
# More segments of the kinds the image loader keeps than writers make: a run of empty ones before
# a whole picture, one of one-byte ones between the scans of a progressive picture, and a picture
# with as many as are decoded as they are.
write("photo_files", "jpeg-empty-app1-run.jpg", plain[:2] + segment(0xE1, b"") * 1100 + with_exif[2:])
progressive_scans = frame_and_scan(0xC2, 16, 16, [1, 2, 3])[:-2]
write("photo_files", "jpeg-app2-run-between-scans.jpg",
      progressive_scans + segment(0xE2, b"\x2A") * 1100 + segment(0xDA, bytes([1, 1, 0, 1, 5, 0])) +
      b"\x12\x34" + b"\xFF\xD9")
write("photo_files", "jpeg-kept-segments-at-limit.jpg", with_exif[:2] + segment(0xED, b"\x2A") * 1023 + with_exif[2:])

# Data floors that see the whole file: every component's DC coded in a scan of its own, in any
# order and sampling (or in none: a progressive claim whose only scan codes AC coefficients), a
# claim at the limits of a PNG header, and the start of the shortest LZW data of a flat GIF whose
# codes widen to 12 bits.
def frame_and_scans(marker, width, height, luma_sampling, scans):
    sof = segment(marker, bytes([8]) + struct.pack(">HH", height, width) +
                  bytes([1, luma_sampling, 0, 2, 0x11, 0, 3, 0x11, 0]))
    data = b"\xFF\xD8" + sof
    for components, first, last in scans:
        data += segment(0xDA, bytes([len(components)]) + b"".join(bytes([i, 0]) for i in components) +
                        bytes([first, last, 0]))
        data += b"\x12\x34\xFF\x00\x56"
    return data + b"\xFF\xD9"


write("photo_files", "jpeg-progressive-ac-scan-only.jpg", frame_and_scans(0xC2, 22000, 22000, 0x22, [([1], 1, 5)]))
write("photo_files", "jpeg-chroma-dc-first.jpg",
      frame_and_scans(0xC2, 22000, 22000, 0x22, [([2], 0, 0), ([3], 0, 0), ([1], 0, 0), ([1], 1, 63)]))
write("photo_files", "jpeg-luma-4x4-chroma-dc-first.jpg",
      frame_and_scans(0xC2, 22000, 22000, 0x44, [([3], 0, 0), ([2], 0, 0), ([1], 0, 0)]))
write("photo_files", "jpeg-sequential-chroma-scan-first.jpg",
      frame_and_scans(0xC0, 22000, 22000, 0x22, [([2], 0, 63), ([1], 0, 63), ([3], 0, 63)]))


def png_claiming(width, height):
    def chunk(kind, payload):
        return struct.pack(">I", len(payload)) + kind + payload + struct.pack(">I", zlib.crc32(kind + payload))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 16, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(b"\0" * 64)) + chunk(b"IEND", b""))


write("photo_files", "png-claiming-the-most-a-header-holds.png", png_claiming(0xFFFFFFFF, 0xFFFFFFFF))


def flat_lzw(pixels, root_bits=2):
    clear = 1 << root_bits
    out, pending, pending_bits = bytearray(), 0, 0
    width, next_entry, previous = root_bits + 1, clear + 2, 0

    def put(code):
        nonlocal pending, pending_bits
        pending |= code << pending_bits
        pending_bits += width
        while pending_bits >= 8:
            out.append(pending & 0xFF)
            pending >>= 8
            pending_bits -= 8
    put(clear)
    while pixels > 0:
        longest = 1 if not previous else previous + 1 if next_entry < 4096 else 4095 - clear
        length = min(longest, pixels)
        put(0 if length == 1 else clear + length)
        pixels -= length
        if previous and next_entry < 4096:
            next_entry += 1
            if next_entry == 1 << width and width < 12:
                width += 1
        previous = length
    put(clear + 1)
    if pending_bits:
        out.append(pending & 0xFF)
    return bytes(out)


def gif_frame(width, height, lzw):
    blocks = b"".join(bytes([len(lzw[i:i + 255])]) + lzw[i:i + 255] for i in range(0, len(lzw), 255))
    return (b"GIF89a" + struct.pack("<HH", width, height) + bytes([0x80, 0, 0]) + b"\x61\x3c\xc8\0\0\0" +
            b"\x2C" + struct.pack("<HHHH", 0, 0, width, height) + bytes([0, 2]) + blocks + b"\0\x3B")


write("photo_files", "gif-flat-12000-first-blocks.gif", gif_frame(12000, 12000, flat_lzw(12000 * 12000))[:1400])
write("photo_files", "gif-flat-whole.gif", gif_frame(300, 200, flat_lzw(300 * 200)))

# --- zotero_prefs: profile preference files ------------------------------------------------
write("zotero_prefs", "data-dir", '// Mozilla User Preferences\n\nuser_pref("extensions.zotero.dataDir", "/home/ada/Zotero Data");\n'
      'user_pref("extensions.zotero.useDataDir", true);\n')
write("zotero_prefs", "backslashes-and-short-lines", 'user_pref("extensions.zotero.dataDir");\r\n'
      'user_pref("extensions.zotero.dataDir", "C:\\\\Users\\\\ada\\\\Zotero");\n')
write("zotero_prefs", "quotes-only", '""""extensions.zotero.dataDir""\n\n\n"a""b""c""d"')

# --- zotero_items: pages of the local API's items listing ----------------------------------
zotero_page = [
    {"key": "P2345678", "version": 3, "data": {"key": "P2345678", "itemType": "book", "title": "Caf\u00e9", "deleted": 0}},
    {"key": "A2345678", "data": {"key": "A2345678", "itemType": "attachment", "linkMode": "imported_file",
                                 "parentItem": "P2345678", "filename": "a.pdf", "md5": "ABCDEF", "mtime": 3.0}},
    {"key": "U2345678", "data": {"key": "U2345678", "itemType": "attachment", "linkMode": "imported_url",
                                 "parentItem": "GONE2345", "deleted": True}},
    {"key": "L2345678", "data": {"key": "L2345678", "itemType": "attachment", "linkMode": "linked_file"}},
    {"key": "NODATA23"},
]
write("zotero_items", "page.json", json.dumps(zotero_page))
write("zotero_items", "cycle.json", json.dumps([
    {"data": {"key": "X", "parentItem": "Y"}}, {"data": {"key": "Y", "parentItem": "X"}},
    {"data": {"key": "A", "itemType": "attachment", "linkMode": "imported_file", "parentItem": "X", "mtime": 1.5}}]))
