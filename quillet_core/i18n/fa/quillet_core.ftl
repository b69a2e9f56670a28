# Core
core_similarity_original = اصلی
core_similarity_very_high = بسیار زیاد
core_similarity_high = زیاد
core_similarity_medium = متوسط
core_similarity_small = کم
core_similarity_very_small = بسیار کم
core_similarity_minimal = کمینه

core_cannot_open_dir = باز کردن پوشه {$dir} ممکن نیست، علت: {$reason}
core_cannot_read_entry_dir = خواندن یک مورد در پوشه {$dir} ممکن نیست، علت: {$reason}
core_cannot_read_metadata_dir = خواندن فراداده در پوشه {$dir} ممکن نیست، علت: {$reason}
core_cannot_read_metadata_file = خواندن فرادادهٔ پرونده {$file} ممکن نیست، علت: {$reason}
core_file_modified_before_epoch = به نظر می‌رسد پرونده {$name} پیش از مبدأ زمانی یونیکس تغییر کرده است
core_folder_modified_before_epoch = به نظر می‌رسد پوشه {$name} پیش از مبدأ زمانی یونیکس تغییر کرده است
core_file_no_modification_date = دریافت تاریخ تغییر پرونده {$name} ممکن نیست، علت: {$reason}
core_folder_no_modification_date = دریافت تاریخ تغییر پوشه {$name} ممکن نیست، علت: {$reason}
core_unknown_directory_entry = نوع ناشناختهٔ مورد پوشه «{ $path }»
core_invalid_symlink_infinite_recursion = بازگشت بی‌پایان
core_invalid_symlink_non_existent_destination = پروندهٔ مقصد وجود ندارد

core_cannot_start_scan_no_included_paths = شروع جست‌وجو ممکن نیست، چون هیچ مسیری گنجانده نشده است
core_skip_exist_check_all_included_paths_nonexistent = شروع جست‌وجو ممکن نیست، چون هیچ‌یک از مسیرهای گنجانده‌شده وجود ندارد
core_missing_no_chosen_included_path = هیچ مسیر گنجانده‌شدهٔ معتبری انتخاب نشد (شاید مسیرهای مستثنا همهٔ مسیرهای گنجانده‌شده را کنار گذاشته‌اند)
core_reference_included_paths_same = شروع جست‌وجو ممکن نیست: همهٔ مسیرهای گنجانده‌شدهٔ معتبر مسیر مرجع هم هستند؛ مسیرهای مرجع را بررسی یا غیرفعال کنید
core_path_must_exists = مسیر داده‌شده باید وجود داشته باشد، { $path } نادیده گرفته می‌شود
core_must_be_directory_or_file = مسیر داده‌شده باید به پوشه یا پروندهٔ معتبری اشاره کند، { $path } نادیده گرفته می‌شود
core_needs_allowed_extensions_limited_by_tool = شروع جست‌وجو ممکن نیست: همهٔ پسوندهای این ابزار ({ $extensions }) مستثنا شده‌اند
core_needs_allowed_extensions = شروع جست‌وجو ممکن نیست، چون هیچ پسوند مجازی باقی نمانده است
core_excluded_paths_pointless_slash = مستثنا کردن / بی‌معناست، چون در آن صورت هیچ پرونده‌ای بررسی نمی‌شود
core_paths_unable_to_get_device_id = دریافت شناسهٔ دستگاه پوشه { $path } ممکن نیست
core_folder_does_not_exist = پوشه «{ $path }» وجود ندارد
core_path_not_directory = مسیر «{ $path }» پوشه نیست
core_test_error_for_folder = خطای آزمایشی برای پوشه «{ $path }»
core_invalid_extension_contains_space = پسوند «{ $extension }» فاصله دارد و نادیده گرفته می‌شود
core_invalid_extension_contains_dot = پسوند «{ $extension }» نقطه دارد و نادیده گرفته می‌شود
core_needs_to_set_at_least_one_broken_option = دست‌کم یک نوع پروندهٔ خراب را برای بررسی انتخاب کنید
core_needs_to_set_at_least_one_bad_name_option = دست‌کم یک قاعدهٔ نام نادرست را برای بررسی انتخاب کنید
core_no_similarity_method_selected = دست‌کم یک روش شباهت را انتخاب کنید

core_cannot_create_or_open_cache_file = ساختن یا باز کردن پروندهٔ حافظهٔ نهان «{ $file }» ممکن نیست، علت: { $reason }
core_failed_to_load_data_from_cache = بارگذاری داده از پروندهٔ حافظهٔ نهان { $file } ناموفق بود، علت: { $reason }
core_failed_to_load_data_from_json_cache = بارگذاری داده از پروندهٔ حافظهٔ نهان JSON { $file } ناموفق بود، علت: { $reason }
core_failed_to_write_data_to_cache = نوشتن داده در پروندهٔ حافظهٔ نهان «{ $file }» ممکن نیست، علت: { $reason }
core_properly_saved_cache_entries = { $count } مورد حافظهٔ نهان با موفقیت در پرونده ذخیره شد.
core_cannot_create_config_folder = ساختن پوشهٔ پیکربندی «{ $folder }» ممکن نیست، علت: { $reason }
core_cannot_create_cache_folder = ساختن پوشهٔ حافظهٔ نهان «{ $folder }» ممکن نیست، علت: { $reason }
core_cannot_set_config_cache_path = تعیین مسیر پیکربندی و حافظهٔ نهان ممکن نیست؛ از آن‌ها استفاده نخواهد شد.

core_error_removing = خطا هنگام حذف «{ $file }»: { $error }
core_error_moving_to_trash = خطا هنگام انتقال «{ $file }» به سطل زباله: { $error }
core_not_directory_remove = تلاش برای حذف پوشه «{ $path }» که پوشه نیست
core_cannot_read_directory = خواندن پوشه «{ $path }» ممکن نیست
core_cannot_read_entry_from_directory = خواندن یک مورد از پوشه «{ $path }» ممکن نیست
core_folder_contains_file_inside = پوشه «{ $folder }» پرونده «{ $entry }» را در خود دارد

core_messages_limit_reached_characters = پیام‌ها از حد { $limit } نویسه گذشتند و بقیه بریده شد
core_messages_limit_reached_lines = پیام‌ها از حد { $limit } خط گذشتند و بقیه بریده شد

core_unable_check_hash_of_file = بررسی درهم‌سازی پرونده «{ $file }» ممکن نیست، علت: { $reason }
core_error_checking_hash_of_file = خطا هنگام بررسی درهم‌سازی پرونده «{ $file }»، علت: { $reason }
core_error_comparing_fingerprints = خطا هنگام مقایسهٔ اثرانگشت‌ها، علت: { $reason }
core_unknown_exif_tag_group = گروه برچسب EXIF ناشناخته «{ $group }»
core_image_zero_dimensions = پهنا یا بلندی تصویر صفر است «{ $path }»
core_image_open_failed = باز کردن پروندهٔ تصویر «{ $path }» ممکن نیست: { $reason }
core_image_too_large = تصویر بیش از حد بزرگ است ({ $width }x{ $height }) - بیش از { $max } پیکسل پشتیبانی‌شده

core_failed_to_spawn_command = اجرای فرمان «{ $command }» ناموفق بود، علت: { $reason }
core_failed_to_check_process_status = بررسی وضعیت فرمان «{ $command }» ناموفق بود، علت: { $reason }
core_failed_to_wait_for_process = انتظار برای فرمان «{ $command }» ناموفق بود، علت: { $reason }

core_video_file_does_not_exist = پروندهٔ ویدیویی «{ $path }» وجود ندارد
core_failed_to_read_video_properties = خواندن ویژگی‌های ویدیو «{ $file }» ناموفق بود، علت: { $reason }
core_failed_to_get_video_metadata = دریافت فرادادهٔ ویدیو «{ $file }» ناموفق بود، علت: { $reason }
core_failed_to_get_video_codec = دریافت رمزینهٔ ویدیو «{ $file }» ناموفق بود
core_failed_to_get_video_duration = دریافت مدت ویدیو «{ $file }» ناموفق بود
core_failed_to_get_video_dimensions = دریافت ابعاد ویدیو «{ $file }» ناموفق بود
core_video_width_exceeds_limit = پهنای ویدیو «{ $file }» { $width } پیکسل است، بیش از حد { $limit }
core_video_height_exceeds_limit = بلندی ویدیو «{ $file }» { $height } پیکسل است، بیش از حد { $limit }
core_unknown_codec = رمزینهٔ ناشناخته «{ $codec }»
core_invalid_video_optimizer_mode = حالت نامعتبر بهینه‌سازی ویدیو «{ $mode }»
core_failed_to_process_video = پردازش ویدیو «{ $file }» ناموفق بود، علت: { $reason }
core_failed_to_optimize_video = بهینه‌سازی ویدیو «{ $file }» ناموفق بود، علت: { $reason }
core_optimized_file_larger = پروندهٔ بهینه‌شده «{ $file }» ({ $new_size } بایت) از اصل ({ $original_size } بایت) بزرگ‌تر است؛ اصل نگه داشته می‌شود
core_failed_to_get_metadata_of_optimized_file = دریافت فرادادهٔ پروندهٔ بهینه‌شده «{ $file }» ناموفق بود، علت: { $reason }
core_failed_to_replace_with_optimized = جایگزینی «{ $file }» با نسخهٔ بهینه‌شده ناموفق بود، علت: { $reason }
core_invalid_crop_rectangle = مستطیل برش نامعتبر: چپ { $left }، بالا { $top }، راست { $right }، پایین { $bottom }
core_failed_to_crop_video = برش ویدیو «{ $file }» ناموفق بود، علت: { $reason }
core_failed_to_crop_video_file = نوشتن پروندهٔ ویدیوی بریده‌شده «{ $file }» ناموفق بود، علت: { $reason }
core_cropped_video_not_created = پروندهٔ ویدیوی بریده‌شده «{ $file }» ساخته نشد
core_video_processing_stopped_by_user = پردازش ویدیو را کاربر متوقف کرد

core_failed_to_load_image_frame = بارگذاری تصویر قاب «{ $file }» ناموفق بود، علت: { $reason }
core_failed_to_extract_frame = بیرون کشیدن قاب از ویدیو «{ $file }» ناموفق بود، علت: { $reason }
core_failed_to_extract_frame_at_seek_time = بیرون کشیدن قاب ویدیو «{ $file }» در ثانیهٔ { $time } ناموفق بود، علت: { $reason }
core_failed_get_frame_at_timestamp = دریافت قاب ویدیو «{ $file }» در ثانیهٔ { $timestamp } ناموفق بود، علت: { $reason }
core_failed_get_frame_from_file = دریافت قاب از پرونده «{ $file }» ناموفق بود، علت: { $reason }
core_frame_dimensions_mismatch = ابعاد یکی از قاب‌های ویدیو «{ $file }» به‌جای { $expected_width }x{ $expected_height } برابر { $actual_width }x{ $actual_height } است
core_failed_to_save_thumbnail = ذخیرهٔ تصویر بندانگشتی «{ $file }» ناموفق بود، علت: { $reason }
core_failed_to_generate_thumbnail = ساختن تصویر بندانگشتی برای «{ $file }» ناموفق بود، علت: { $reason }
core_failed_to_generate_thumbnail_frames_different_dimensions = ساختن تصویر بندانگشتی برای «{ $file }» ناموفق بود، قاب‌ها ابعاد متفاوتی دارند
core_thumbnail_generation_stopped_by_user = ساختن تصاویر بندانگشتی را کاربر متوقف کرد

core_ffmpeg_not_found = هیچ نصب کارآمدی از FFmpeg پیدا نشد
core_ffmpeg_not_found_windows = مطمئن شوید ffmpeg.exe و ffprobe.exe در PATH یا در پوشهٔ برنامه هستند
core_failed_to_execute_ffmpeg = اجرای FFmpeg روی «{ $file }» ناموفق بود، علت: { $reason }
core_ffmpeg_failed_with_status = FFmpeg روی «{ $file }» با وضعیت { $status } ناموفق بود
