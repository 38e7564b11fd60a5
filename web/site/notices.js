// What the page says under the window: one notice at a time, the latest of
// those still true. Each has a topic; a new notice of a topic replaces the
// one before it, and a notice goes when what it said no longer holds (its
// topic is dropped), which shows the one before it again if that still
// holds. Text only: whatever a notice quotes stays text.

export function smirrelNotices(element) {
  var live = [];  // {topic, text}, the oldest first

  function render() {
    var last = live[live.length - 1];
    element.textContent = last ? last.text : '';
  }

  return {
    show: function(topic, text) {
      live = live.filter(function(notice) { return notice.topic != topic; });
      live.push({topic: topic, text: text});
      render();
    },
    drop: function() {
      var topics = Array.prototype.slice.call(arguments);
      live = live.filter(function(notice) { return topics.indexOf(notice.topic) < 0; });
      render();
    },
    // Only `keep` stays (none if not given).
    dropAllBut: function(keep) {
      live = live.filter(function(notice) { return notice.topic == keep; });
      render();
    }
  };
}
