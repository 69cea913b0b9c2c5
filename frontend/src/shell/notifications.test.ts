import { describe, expect, it, vi } from "vitest";

vi.mock("../api", () => ({ invoke: vi.fn(), listen: vi.fn() }));

import { toastShown, unreadCount, withEvent } from "./notifications";
import type { Notification, NotifyEvent } from "../api";

function note(id: number, read = false): Notification {
  return { id, time: id, kind: "block-found", severity: "success", title: `n${id}`, figures: {}, read, delivery: {}, view: "dashboard" };
}

describe("the bell's history", () => {
  it.each([
    { name: "a new event goes first", list: [note(1)], event: 2, ids: [2, 1] },
    { name: "the same id replaces its entry", list: [note(2), note(1)], event: 2, ids: [2, 1] },
    { name: "a test event (id 0) stays out", list: [note(1)], event: 0, ids: [1] },
  ])("$name", ({ list, event, ids }) => {
    const incoming: NotifyEvent = { ...note(event), toast: true };
    const next = withEvent(list, incoming);
    expect(next.map((n) => n.id)).toEqual(ids);
    expect(next.every((n) => !("toast" in n))).toBe(true);
  });

  it.each([
    { kind: "block-found", toast: true, shown: true },
    { kind: "block-found", toast: false, shown: false },
    { kind: "update-available", toast: true, shown: false },
  ])("$kind with toast $toast: toast shown $shown", ({ kind, toast, shown }) => {
    expect(toastShown({ ...note(1), kind, toast })).toBe(shown);
  });

  it("counts the unread", () => {
    expect(unreadCount([note(1), note(2, true), note(3)])).toBe(2);
  });
});
