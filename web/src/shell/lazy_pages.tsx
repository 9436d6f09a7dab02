// The editor's pages besides Design, each in a module of its own that is fetched and run the first
// time its page is shown: the editor's first draw waits for the shell and the Design page alone.
// A page whose module is still on its way shows nothing for that moment, and then at once: no
// Suspense boundary, whose fallback would hold the page back for React's reveal delay.
import { type ComponentType, type ReactNode, useEffect, useState, useSyncExternalStore } from "react";
import { subscribeTraining, trainingState } from "../gym/training.ts";
import { Banner } from "../ui/index.ts";

function lazyPage<P extends object>(load: () => Promise<ComponentType<P>>): (props: P) => ReactNode {
  let loaded: ComponentType<P> | undefined;
  let loading: Promise<ComponentType<P>> | undefined;
  const fetchPage = () =>
    (loading ??= load().then(
      (page) => (loaded = page),
      (error: unknown) => {
        // A module that did not arrive is asked for again the next time the page is shown.
        loading = undefined;
        throw error;
      },
    ));
  return function LazyPage(props: P) {
    const [Page, setPage] = useState<ComponentType<P> | undefined>(() => loaded);
    const [failed, setFailed] = useState(false);
    useEffect(() => {
      if (Page) return;
      let live = true;
      fetchPage().then(
        (page) => live && setPage(() => page),
        () => live && setFailed(true),
      );
      return () => {
        live = false;
      };
    }, [Page]);
    if (Page) return <Page {...props} />;
    return failed ? <Banner tone="danger">This page did not arrive from the editor server. Reload the editor to try again.</Banner> : null;
  };
}

export const CameraPage = lazyPage(() => import("../camera/CameraPage.tsx").then((loaded) => loaded.CameraPage));
export const TargetPage = lazyPage(() => import("../target/TargetPage.tsx").then((loaded) => loaded.TargetPage));
export const CommsPage = lazyPage(() => import("../comms/CommsPage.tsx").then((loaded) => loaded.CommsPage));
export const NodeBuilderPage = lazyPage(() => import("../nodebuilder/NodeBuilderPage.tsx").then((loaded) => loaded.NodeBuilderPage));
export const HmiDesignPage = lazyPage(() => import("../operator/HmiDesignPage.tsx").then((loaded) => loaded.HmiDesignPage));
export const GymPage = lazyPage(() => import("../gym/GymPage.tsx").then((loaded) => loaded.GymPage));

// The training run, which the shell follows on every page, without the Gym page's module.
export function useTraining() {
  return useSyncExternalStore(subscribeTraining, trainingState);
}
