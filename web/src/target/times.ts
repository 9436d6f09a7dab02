// How the Target page writes times and builds.

const MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];

function twoDigits(n: number): string {
  return String(n).padStart(2, "0");
}

// A time in seconds since 1970: today's as local "HH:MM", any other day's as "14 Mar".
export function timeText(seconds: number, now: Date = new Date()): string {
  const when = new Date(seconds * 1000);
  const today =
    when.getFullYear() === now.getFullYear() && when.getMonth() === now.getMonth() && when.getDate() === now.getDate();
  if (today) return `${twoDigits(when.getHours())}:${twoDigits(when.getMinutes())}`;
  return `${when.getDate()} ${MONTHS[when.getMonth()]}`;
}

// The day of an ISO date and time as "14 Mar" (the day it names, not the browser's).
export function dayText(iso: string): string {
  const match = /^(\d{4})-(\d{2})-(\d{2})/.exec(iso);
  if (!match) return iso;
  return `${Number(match[3])} ${MONTHS[Number(match[2]) - 1] ?? match[2]}`;
}

// An ISO date and time as its date and its hours and minutes in UTC: "2026-03-14 09:30 UTC".
export function utcText(iso: string): string {
  const parsed = new Date(iso);
  if (Number.isNaN(parsed.getTime())) return iso;
  const day = parsed.toISOString().slice(0, 10);
  return `${day} ${twoDigits(parsed.getUTCHours())}:${twoDigits(parsed.getUTCMinutes())} UTC`;
}
