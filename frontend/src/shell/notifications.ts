// The bell's history: loaded once, then kept in step with the program's events.
import { writable } from "svelte/store";
import { invoke, listen, type Notification, type NotifyEvent } from "../api";

export const notifications = writable<Notification[]>([]);
export const toasts = writable<NotifyEvent[]>([]);

const historyLength = 50;
const toastMs = 6000;

export function unreadCount(list: Notification[]): number {
  return list.filter((n) => !n.read).length;
}

// Newest first; a test event (id 0) shows as a toast only.
export function withEvent(list: Notification[], event: NotifyEvent): Notification[] {
  if (event.id === 0) return list;
  const { toast: _toast, ...notification } = event;
  return [notification, ...list.filter((n) => n.id !== event.id)].slice(0, historyLength);
}

export async function loadNotifications(): Promise<void> {
  notifications.set(await invoke("GetNotifications", historyLength));
}

export async function markAllRead(): Promise<void> {
  await invoke("MarkNotificationsRead");
  notifications.update((list) => list.map((n) => ({ ...n, read: true })));
}

// The update banner already says so: a toast as well would repeat it.
export function toastShown(event: NotifyEvent): boolean {
  return event.toast && event.kind !== "update-available";
}

export function dismissToast(event: NotifyEvent): void {
  toasts.update((list) => list.filter((t) => t !== event));
}

// Starts following the program's events; returns the function that stops.
export function followNotifications(): () => void {
  const stops = [
    listen("notify:event", (event) => {
      notifications.update((list) => withEvent(list, event));
      if (!toastShown(event)) return;
      toasts.update((list) => [...list, event]);
      setTimeout(() => dismissToast(event), toastMs);
    }),
    listen("notify:delivery", (delivery) => {
      notifications.update((list) =>
        list.map((n) =>
          delivery.ids.includes(n.id) ? { ...n, delivery: { ...n.delivery, [delivery.channel]: delivery.state } } : n,
        ),
      );
    }),
  ];
  return () => stops.forEach((stop) => stop());
}
